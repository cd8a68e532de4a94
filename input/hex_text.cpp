/*
 * Shared by the two text readers: hexadecimal digit decoding, digit-pair decoding, and refusals
 * that carry a line number.
 */
#include "input/hex_text.h"

#include <cinttypes>
#include <cstdio>

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool hex_pairs(const uint8_t *text, uint64_t n, uint8_t *out) {
    for (uint64_t k = 0; k < n; k++) {
        // The first character of each pair is the high nibble, so "3F" gives 0x3F.
        const int hi = hex_value(text[2 * k]), lo = hex_value(text[2 * k + 1]);
        if (hi < 0 || lo < 0) return false;
        out[k] = (uint8_t)(hi << 4 | lo);
    }
    return true;
}

status at_line(uint64_t line, const char *what) {
    char msg[160];
    snprintf(msg, sizeof msg, "line %" PRIu64 ": %s", line, what);
    return status_fail(STATUS_BAD_INPUT, msg);
}
