// What the two text containers (Intel HEX, S-records) share: records of
// hexadecimal digit pairs, one a line, refused by line number.
#pragma once
#include <cstdint>

#include "core/status.h"

// 0-15 for a hexadecimal digit of either case, else -1.
int hex_value(uint8_t c);

// Decodes the n digit pairs at text into out[0..n). False when a character
// is not a hexadecimal digit; out is then partly written.
// Requires: text holds 2 * n characters and out n bytes.
bool hex_pairs(const uint8_t *text, uint64_t n, uint8_t *out);

// STATUS_BAD_INPUT with "line N: what".
status at_line(uint64_t line, const char *what);
