// The version number behind a hint ("zlib-" then "1.2.13"), read the same
// way by the scan's version search, the review's candidates and the
// extended walk of the bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes of an image of `size` bytes, read by their offset in the image:
// the whole image (at 0), or the piece of a file a walk has in hand
// (bytes[0] is the image's byte at).
struct byte_window {
    const uint8_t *bytes;
    uint64_t at, size;
    uint8_t operator[](uint64_t p) const { return bytes[p - at]; }
    const uint8_t *ptr(uint64_t p) const { return bytes + (p - at); }
};

// The version behind the hint of hint_len bytes at p. The byte before p
// must not continue a word (a letter, digit or "_"); a "v" or "V" may
// stand before the digits; the number is digits with "." or "_" between
// two digits (written "."), at most 31 characters, at least one separator,
// and no letter, digit or "." right after it; when after is not null, that
// text must follow the number. Writes the number into out and, when end is
// not null, the offset of the first byte after it into *end; false when the
// occurrence carries no version (out then holds what was read).
// Requires: p + hint_len <= data.size; data holds the bytes this reads,
// from p - 1 to two bytes after the number or the end of after (at most
// p + hint_len + 34 + strlen(after)), those inside the image.
bool version_after_hint(const byte_window &data, uint64_t p, uint64_t hint_len, const char *after, char out[32],
                        uint64_t *end);
