// SHA-256 (FIPS 180-4), self-contained: a portable block function and, on
// x86, one built on the SHA extensions, picked at run time.
#include "base/sha256.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KESTRUM_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// Initial hash value of SHA-256 from FIPS 180-4; sha256_init copies it into each new context.
const uint32_t H0[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// Aligned so the accelerated code may load four constants at a time.
alignas(16) const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const char HEX[] = "0123456789abcdef";
// Zero bytes for the padding in sha256_final, whose pad never exceeds 63 bytes.
const uint8_t ZEROS[64] = {0};

// Runs `blocks` consecutive 64-byte blocks from data into state; both implementations must leave
// identical states.
typedef void (*block_fn)(uint32_t state[8], const uint8_t *data, uint64_t blocks);

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t be32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

// For each block, the 16 big-endian words are expanded to 64, then 64 rounds run on copies of the
// state, and the copies are added back into state.
void blocks_portable(uint32_t state[8], const uint8_t *data, uint64_t blocks) {
    for (; blocks; blocks--, data += 64) {
        uint32_t w[64];
        for (int t = 0; t < 16; t++) w[t] = be32(data + 4 * t);
        for (int t = 16; t < 64; t++) {
            uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; t++) {
            uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            uint32_t ch = (e & f) ^ (~e & g);
            uint32_t t1 = h + S1 + ch + K[t] + w[t];
            uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            uint32_t t2 = S0 + maj;
            h = g; g = f; f = e; e = d + t1;
            d = c; c = b; b = a; a = t1 + t2;
        }
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
        state[4] += e; state[5] += f; state[6] += g; state[7] += h;
    }
}

#ifdef KESTRUM_SHA_X86
// The SHA extensions keep the state as two vectors, ABEF and CDGH, and run
// two rounds per instruction; the message schedule uses sha256msg1/msg2.
__attribute__((target("sha,sse4.1")))
void blocks_shani(uint32_t state[8], const uint8_t *data, uint64_t blocks) {
    // Byte-reversal mask for _mm_shuffle_epi8: it reverses each 32-bit lane so the big-endian
    // message words load as native integers.
    const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // Reorders state[0..7] into the ABEF and CDGH vectors that sha256rnds2 expects; the shuffles
    // after the loop undo it.
    __m128i tmp = _mm_loadu_si128((const __m128i *)&state[0]);     // DCBA
    __m128i st1 = _mm_loadu_si128((const __m128i *)&state[4]);     // HGFE
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                            // CDAB
    st1 = _mm_shuffle_epi32(st1, 0x1B);                            // EFGH
    __m128i st0 = _mm_alignr_epi8(tmp, st1, 8);                    // ABEF
    st1 = _mm_blend_epi16(st1, tmp, 0xF0);                         // CDGH

    for (; blocks; blocks--, data += 64) {
        const __m128i save0 = st0, save1 = st1;
        __m128i m[4];
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(data + 16 * i)), bswap);
#pragma GCC unroll 16
        // Each g covers rounds 4g to 4g+3; from g = 4 on, the four new schedule words replace the
        // oldest group in m.
        for (int g = 0; g < 16; g++) {
            if (g >= 4) {
                // m[g&3] holds W[t-16..t-13]; the next three hold t-12, t-8, t-4.
                __m128i w16 = m[g & 3], w12 = m[(g + 1) & 3], w8 = m[(g + 2) & 3], w4 = m[(g + 3) & 3];
                __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w16, w12), _mm_alignr_epi8(w4, w8, 4));
                m[g & 3] = _mm_sha256msg2_epu32(x, w4);
            }
            __m128i wk = _mm_add_epi32(m[g & 3], _mm_load_si128((const __m128i *)&K[4 * g]));
            // sha256rnds2 uses only the low two W+K words, so the 0x0E shuffle brings words 2 and
            // 3 down for the second pair of rounds. The first call leaves the new ABEF in st1 and
            // st0 as the new CDGH; the second call swaps them back.
            st1 = _mm_sha256rnds2_epu32(st1, st0, wk);
            st0 = _mm_sha256rnds2_epu32(st0, st1, _mm_shuffle_epi32(wk, 0x0E));
        }
        st0 = _mm_add_epi32(st0, save0);
        st1 = _mm_add_epi32(st1, save1);
    }

    tmp = _mm_shuffle_epi32(st0, 0x1B);                            // FEBA
    st1 = _mm_shuffle_epi32(st1, 0xB1);                            // DCHG
    st0 = _mm_blend_epi16(tmp, st1, 0xF0);                         // DCBA
    st1 = _mm_alignr_epi8(st1, tmp, 8);                            // HGFE
    _mm_storeu_si128((__m128i *)&state[0], st0);
    _mm_storeu_si128((__m128i *)&state[4], st1);
}

// Whether CPUID shows SSSE3 and SSE4.1 (leaf 1, ECX) and the SHA extensions (leaf 7, EBX); leaf 7
// is read only when the highest supported leaf reaches it.
int cpu_has_sha() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    const int ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    if (__get_cpuid_max(0, nullptr) < 7) return 0;
    __cpuid_count(7, 0, a, b, c, d);
    return ssse3 && sse41 && ((b >> 29) & 1);
}
#endif

// Cleared by sha256_allow_accel(0) so that pick() returns the portable code even on a CPU with SHA
// extensions.
int g_allow_accel = 1;
// The chosen block function: null until first use, then set by blocks_fn() or by
// sha256_allow_accel.
block_fn g_blocks = nullptr;

block_fn pick() {
#ifdef KESTRUM_SHA_X86
    if (g_allow_accel && cpu_has_sha()) return blocks_shani;
#endif
    return blocks_portable;
}

inline block_fn blocks_fn() {
    if (!g_blocks) g_blocks = pick();
    return g_blocks;
}

// Tops up a partly filled c->block first, then runs whole blocks straight from data, and keeps the
// remainder in c->block. Example: with fill 60 and len 70, 4 bytes complete one block, one 64-byte
// block runs from data, and 2 bytes stay with fill 2.
void update_with(sha256_ctx *c, const uint8_t *data, uint64_t len, block_fn run) {
    c->bit_count += len * 8;
    if (c->fill) {
        uint64_t take = 64 - c->fill;
        if (take > len) take = len;
        memcpy(c->block + c->fill, data, (size_t)take);
        c->fill += take;
        data += take;
        len -= take;
        if (c->fill < 64) return;
        run(c->state, c->block, 1);
        c->fill = 0;
    }
    // Whole blocks straight from the caller's buffer: same digest as staging
    // each through c->block, without the copy.
    if (len >= 64) {
        run(c->state, data, len / 64);
        data += len - len % 64;
        len %= 64;
    }
    if (len) {
        memcpy(c->block, data, (size_t)len);
        c->fill = len;
    }
}

}  // namespace

void sha256_init(sha256_ctx *c) {
    memcpy(c->state, H0, sizeof H0);
    c->bit_count = 0;
    c->fill = 0;
}

// A zero length returns before the block function is chosen or the context is touched.
void sha256_update(sha256_ctx *c, const uint8_t *data, uint64_t len) {
    if (len) update_with(c, data, len, blocks_fn());
}

// Appends 0x80, then zeros up to 56 bytes into a block, then the bit length as 8 big-endian bytes,
// all through update_with. Example: fill 60 becomes 61 after 0x80, and a pad of 120 - 61 = 59 ends
// 56 bytes into the next block; the length completes it at 64.
void sha256_final(sha256_ctx *c, uint8_t out[32]) {
    block_fn run = blocks_fn();
    // The length is read before padding because update_with adds the padding bytes to bit_count as
    // well.
    const uint64_t bits = c->bit_count;
    const uint8_t one = 0x80;
    update_with(c, &one, 1, run);
    const uint64_t pad = c->fill <= 56 ? 56 - c->fill : 120 - c->fill;
    if (pad > 64) {
        update_with(c, ZEROS, 64, run);
        update_with(c, ZEROS, pad - 64, run);
    } else if (pad) {
        update_with(c, ZEROS, pad, run);
    }
    uint8_t len_be[8];
    for (int i = 0; i < 8; i++) len_be[i] = (uint8_t)(bits >> (56 - 8 * i));
    update_with(c, len_be, 8, run);
    c->bit_count = bits;
    for (int i = 0; i < 8; i++) {
        out[4 * i + 0] = (uint8_t)(c->state[i] >> 24);
        out[4 * i + 1] = (uint8_t)(c->state[i] >> 16);
        out[4 * i + 2] = (uint8_t)(c->state[i] >> 8);
        out[4 * i + 3] = (uint8_t)c->state[i];
    }
}

void sha256_hex(const uint8_t *data, uint64_t len, char out[65]) {
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, data, len);
    sha256_final_hex(&c, out);
}

void sha256_final_hex(sha256_ctx *c, char out[65]) {
    uint8_t digest[32];
    sha256_final(c, digest);
    for (int i = 0; i < 32; i++) {
        out[2 * i] = HEX[digest[i] >> 4];
        out[2 * i + 1] = HEX[digest[i] & 15];
    }
    out[64] = '\0';
}

// Compares against the portable function, so a call also makes the choice if none has been made.
int sha256_accelerated(void) { return blocks_fn() != blocks_portable; }

// Runs the choice again at once, so the next hash uses the new setting.
int sha256_allow_accel(int allow) {
    g_allow_accel = allow != 0;
    g_blocks = pick();
    return sha256_accelerated();
}
