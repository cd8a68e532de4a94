/*
 * Reads the version number that follows a hint in an image, checking word boundaries on both sides
 * and an optional trailing text, through a byte_window so that a whole image and a piece held by a
 * streaming walk are read alike.
 */
#include "identify/version_number.h"

#include <cstring>

static bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
static bool is_word(uint8_t c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool version_after_hint(const byte_window &data, uint64_t p, uint64_t hint_len, const char *after, char out[32],
                        uint64_t *end) {
    const uint64_t size = data.size;
    out[0] = '\0';
    // The hint must begin a word: in "libzlib-1.2" there is no occurrence of the hint "zlib-".
    if (p > 0 && (is_word(data[p - 1]) || data[p - 1] == '_')) return false;
    uint64_t q = p + hint_len;
    if (q >= size) return false;
    if (data[q] == 'v' || data[q] == 'V') {
        if (++q >= size) return false;
    }
    if (!is_digit(data[q])) return false;
    int n = 0, separators = 0;
    while (q < size && n < 31) {
        const uint8_t c = data[q];
        if (is_digit(c)) {
            out[n++] = (char)c;
        } else if ((c == '.' || c == '_') && q + 1 < size && is_digit(data[q + 1])) {
            out[n++] = '.';
            separators++;
        } else {
            break;
        }
        q++;
    }
    out[n] = '\0';
    if (separators == 0) return false;
    // Refuses "1.2.13a" and "1.2.", since the loop stops at a dot with no digit after it and
    // leaves that dot next.
    if (q < size && (is_word(data[q]) || data[q] == '.')) return false;
    if (after) {
        const size_t k = strlen(after);
        if (size - q < k || memcmp(data.ptr(q), after, k) != 0) return false;
    }
    if (end) *end = q;
    return true;
}
