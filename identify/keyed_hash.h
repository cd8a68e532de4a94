// A hash of short texts under a key drawn once per process, for the tables
// whose keys come from the image. With a fixed hash such as FNV-1a an image
// can hold thousands of names that all land in one slot and turn every
// insert into a walk of the whole table; under a key the image cannot know,
// it cannot aim at a slot. Nothing printed may depend on the hash: the
// tables' slot order differs from run to run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct hash_key {
    uint64_t k0, k1;
};

// The process's keys, one per table kind, so that walking one table in slot
// order and inserting into another never follows the other's order.
enum hash_use { HASH_GROUPS = 0, HASH_CLASSES = 1, HASH_USES = 2 };
const hash_key &process_hash_key(hash_use use);
// Draws the keys again from seed; for tests that show the outputs do not
// depend on them. Not while a table is in use.
void process_hash_rekey(uint64_t seed);

namespace keyed_hash_detail {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct sip_state {
    uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
};

inline uint64_t load_le64(const uint8_t *p) {
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

}  // namespace keyed_hash_detail

// SipHash-1-3 of len bytes at data (any alignment) under key. Inline: the
// tables hash every unattributed name.
inline uint64_t keyed_hash(const hash_key &key, const void *data, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    keyed_hash_detail::sip_state s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
                                   key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    const size_t whole = len & ~(size_t)7;
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m = keyed_hash_detail::load_le64(p + i);
        s.v3 ^= m;
        s.round();
        s.v0 ^= m;
    }
    uint64_t last = (uint64_t)len << 56;
    for (size_t i = 0; i < (len & 7); i++) last |= (uint64_t)p[whole + i] << (8 * i);
    s.v3 ^= last;
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}
