// SHA-512 (FIPS 180-4), portable code only. The documents that state it
// have the scan hash the file with it as the pieces pass by: its speed adds
// to the scan's time directly.
#include "base/sha512.h"

#include <cstring>

namespace {

// Initial hash value of SHA-512 from FIPS 180-4, copied into each context by sha512_init.
const uint64_t H0[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// One constant for each of the 80 rounds, indexed by round number in blocks().
const uint64_t K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

// Callers pass n from 1 to 61, never 0, which would shift by 64.
inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Reads 8 bytes as a big-endian integer; on little-endian GCC builds a memcpy and a byte swap
// replace the loop, and no alignment is asked of p.
inline uint64_t be64(const uint8_t *p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
#else
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | p[i];
    return v;
#endif
}

// The 80 rounds with the message schedule kept in 16 words that roll over
// (w[t & 15]), the working variables renamed by position instead of moved:
// 8 rounds make one step of the macro below, after which every variable is
// back in its place. All in registers on a 64-bit machine.
#define SHA512_S0(a) (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39))
#define SHA512_S1(e) (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41))
#define SHA512_s0(x) (rotr(x, 1) ^ rotr(x, 8) ^ ((x) >> 7))
#define SHA512_s1(x) (rotr(x, 19) ^ rotr(x, 61) ^ ((x) >> 6))
// CH and MAJ are written in forms equal to (e&f)^(~e&g) and (a&b)^(a&c)^(b&c) that take fewer
// operations.
#define SHA512_CH(e, f, g) ((g) ^ ((e) & ((f) ^ (g))))
#define SHA512_MAJ(a, b, c) (((a) & (b)) | ((c) & ((a) | (b))))
// One round in place: d, which becomes the next e, gains t1, and h receives the next a; the caller
// passes the names shifted by one for the following round.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, k, wt)                          \
    do {                                                                      \
        const uint64_t t1 = (h) + SHA512_S1(e) + SHA512_CH(e, f, g) + (k) + (wt); \
        (d) += t1;                                                            \
        (h) = t1 + SHA512_S0(a) + SHA512_MAJ(a, b, c);                        \
    } while (0)
// Before the update, w[t & 15] still holds W[t-16], so adding the sigma terms and W[t-7] leaves
// W[t] in the same slot of the 16-word ring.
#define SHA512_W(t) (w[(t) & 15] += SHA512_s1(w[((t) - 2) & 15]) + w[((t) - 7) & 15] + SHA512_s0(w[((t) - 15) & 15]))

// The working variables stay in locals across blocks: after each block they equal the updated
// state, so state[] is read once before all count blocks and written once after them.
void blocks(uint64_t state[8], const uint8_t *data, uint64_t count) {
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; count; count--, data += 128) {
        uint64_t w[16];
        for (int t = 0; t < 16; t++) w[t] = be64(data + 8 * t);
        // The block's starting values, added back after its 80 rounds.
        const uint64_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
        // Rounds 0 to 15 use the message words as loaded; rounds 16 to 79 below build each word as
        // it is needed.
        for (int t = 0; t < 16; t += 8) {
            SHA512_ROUND(a, b, c, d, e, f, g, h, K[t + 0], w[t + 0]);
            SHA512_ROUND(h, a, b, c, d, e, f, g, K[t + 1], w[t + 1]);
            SHA512_ROUND(g, h, a, b, c, d, e, f, K[t + 2], w[t + 2]);
            SHA512_ROUND(f, g, h, a, b, c, d, e, K[t + 3], w[t + 3]);
            SHA512_ROUND(e, f, g, h, a, b, c, d, K[t + 4], w[t + 4]);
            SHA512_ROUND(d, e, f, g, h, a, b, c, K[t + 5], w[t + 5]);
            SHA512_ROUND(c, d, e, f, g, h, a, b, K[t + 6], w[t + 6]);
            SHA512_ROUND(b, c, d, e, f, g, h, a, K[t + 7], w[t + 7]);
        }
        for (int t = 16; t < 80; t += 8) {
            SHA512_ROUND(a, b, c, d, e, f, g, h, K[t + 0], SHA512_W(t + 0));
            SHA512_ROUND(h, a, b, c, d, e, f, g, K[t + 1], SHA512_W(t + 1));
            SHA512_ROUND(g, h, a, b, c, d, e, f, K[t + 2], SHA512_W(t + 2));
            SHA512_ROUND(f, g, h, a, b, c, d, e, K[t + 3], SHA512_W(t + 3));
            SHA512_ROUND(e, f, g, h, a, b, c, d, K[t + 4], SHA512_W(t + 4));
            SHA512_ROUND(d, e, f, g, h, a, b, c, K[t + 5], SHA512_W(t + 5));
            SHA512_ROUND(c, d, e, f, g, h, a, b, K[t + 6], SHA512_W(t + 6));
            SHA512_ROUND(b, c, d, e, f, g, h, a, K[t + 7], SHA512_W(t + 7));
        }
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
        f += f0;
        g += g0;
        h += h0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
    state[5] = f;
    state[6] = g;
    state[7] = h;
}

#undef SHA512_S0
#undef SHA512_S1
#undef SHA512_s0
#undef SHA512_s1
#undef SHA512_CH
#undef SHA512_MAJ
#undef SHA512_ROUND
#undef SHA512_W

}  // namespace

// Resets a context; needed before the first update and again after a final.
void sha512_init(sha512_ctx *c) {
    memcpy(c->state, H0, sizeof H0);
    c->byte_count = 0;
    c->fill = 0;
}

// A partial block is completed first, whole 128-byte blocks are hashed straight from data, and a
// remainder under 128 bytes is kept with fill set to its size.
void sha512_update(sha512_ctx *c, const uint8_t *data, uint64_t len) {
    c->byte_count += len;
    if (c->fill) {
        uint64_t take = 128 - c->fill < len ? 128 - c->fill : len;
        memcpy(c->block + c->fill, data, (size_t)take);
        c->fill += take;
        data += take;
        len -= take;
        if (c->fill < 128) return;
        blocks(c->state, c->block, 1);
        c->fill = 0;
    }
    if (len >= 128) {
        blocks(c->state, data, len / 128);
        data += len - len % 128;
        len %= 128;
    }
    if (len) {
        memcpy(c->block, data, (size_t)len);
        c->fill = len;
    }
}

// Builds all padding in one buffer and passes it through sha512_update, sized so the data ends on
// a block boundary. Example: fill 100 gives n = 12 and 28 bytes ending at 128; fill 112 gives n =
// 128 and 144 bytes ending a second block at 256.
void sha512_final(sha512_ctx *c, uint8_t out[64]) {
    // The length field is 128 bits; its upper 64 stay zero below 2^61 bytes.
    const uint64_t bits = c->byte_count << 3;
    // The bits that the shift by 3 pushes out of the byte count form the upper half of the length.
    const uint64_t high = c->byte_count >> 61;
    // pad[0] is 0x80 and the rest is zero; n is at least 1, so the length bytes never overwrite
    // it, and n + 16 is at most 144, within the 256 bytes.
    uint8_t pad[256] = {0x80};
    uint64_t n = (c->fill < 112 ? 112 : 240) - c->fill;
    for (int i = 0; i < 8; i++) {
        pad[n + i] = (uint8_t)(high >> (56 - 8 * i));
        pad[n + 8 + i] = (uint8_t)(bits >> (56 - 8 * i));
    }
    // sha512_update adds the padding to byte_count, so the message length is put back afterwards.
    const uint64_t count = c->byte_count;
    sha512_update(c, pad, n + 16);
    c->byte_count = count;
    // Each state word is written big-endian as 8 bytes.
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++) out[8 * i + j] = (uint8_t)(c->state[i] >> (56 - 8 * j));
}

void sha512_hex(const uint8_t *data, uint64_t len, char out[129]) {
    sha512_ctx c;
    sha512_init(&c);
    sha512_update(&c, data, len);
    sha512_final_hex(&c, out);
}

// Each of the 64 digest bytes becomes two hex digits, high nibble first; out[128] ends the string.
void sha512_final_hex(sha512_ctx *c, char out[129]) {
    static const char HEX[] = "0123456789abcdef";
    uint8_t d[64];
    sha512_final(c, d);
    for (int i = 0; i < 64; i++) {
        out[2 * i] = HEX[d[i] >> 4];
        out[2 * i + 1] = HEX[d[i] & 15];
    }
    out[128] = '\0';
}
