// A checked view of bytes from a file: every field is assembled from bytes
// in the order named, and a read that does not lie wholly inside the view
// answers 0 (sub: false) instead of reading past it. The bottom of the byte
// readers: the ELF reader, the container readers in input/ and the evidence
// readers all take their fixed-size fields through it, on any host.
#pragma once
#include <cstdint>

struct byte_view {
    const uint8_t *data;
    uint64_t size;
};

inline byte_view bytes_of(const uint8_t *data, uint64_t size) { return byte_view{data, data ? size : 0}; }

// Whether len bytes from off lie inside v (no overflow for any off, len).
inline bool bv_has(byte_view v, uint64_t off, uint64_t len) {
    return v.data && off <= v.size && len <= v.size - off;
}

// The len bytes from off as a view of their own, or false (and *out empty)
// when they do not lie inside v.
inline bool sub(byte_view v, uint64_t off, uint64_t len, byte_view *out) {
    if (!bv_has(v, off, len)) {
        *out = byte_view{nullptr, 0};
        return false;
    }
    *out = byte_view{v.data + off, len};
    return true;
}

// Loads from a place the caller has checked. Requires: the bytes exist.
inline uint16_t load_u16le(const uint8_t *b) { return (uint16_t)(b[0] | (b[1] << 8)); }
inline uint16_t load_u16be(const uint8_t *b) { return (uint16_t)((b[0] << 8) | b[1]); }
inline uint32_t load_u32le(const uint8_t *b) {
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}
inline uint32_t load_u32be(const uint8_t *b) {
    return (uint32_t)b[3] | ((uint32_t)b[2] << 8) | ((uint32_t)b[1] << 16) | ((uint32_t)b[0] << 24);
}
inline uint64_t load_u64le(const uint8_t *b) { return (uint64_t)load_u32le(b + 4) << 32 | load_u32le(b); }
inline uint64_t load_u64be(const uint8_t *b) { return (uint64_t)load_u32be(b) << 32 | load_u32be(b + 4); }
inline uint16_t load_u16(const uint8_t *b, bool big) { return big ? load_u16be(b) : load_u16le(b); }
inline uint32_t load_u32(const uint8_t *b, bool big) { return big ? load_u32be(b) : load_u32le(b); }
inline uint64_t load_u64(const uint8_t *b, bool big) { return big ? load_u64be(b) : load_u64le(b); }

// Checked reads: 0 when the field does not lie wholly inside v.
inline uint8_t u8_at(byte_view v, uint64_t off) { return bv_has(v, off, 1) ? v.data[off] : 0; }
inline uint16_t u16le_at(byte_view v, uint64_t off) { return bv_has(v, off, 2) ? load_u16le(v.data + off) : 0; }
inline uint32_t u32le_at(byte_view v, uint64_t off) { return bv_has(v, off, 4) ? load_u32le(v.data + off) : 0; }
inline uint64_t u64le_at(byte_view v, uint64_t off) { return bv_has(v, off, 8) ? load_u64le(v.data + off) : 0; }
inline uint16_t u16_at(byte_view v, uint64_t off, bool big) {
    return bv_has(v, off, 2) ? load_u16(v.data + off, big) : 0;
}
inline uint32_t u32_at(byte_view v, uint64_t off, bool big) {
    return bv_has(v, off, 4) ? load_u32(v.data + off, big) : 0;
}
inline uint64_t u64_at(byte_view v, uint64_t off, bool big) {
    return bv_has(v, off, 8) ? load_u64(v.data + off, big) : 0;
}
