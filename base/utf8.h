// Texts from the image and the file system are byte strings in whatever
// encoding they came in; the JSON document and the HTML page declare UTF-8.
// Both writers copy ASCII themselves and hand every byte of 0x80 and above
// to utf8_put, so a valid UTF-8 sequence passes unchanged and anything else
// becomes the character it stands for (Latin-1; on Windows the active ANSI
// code page) instead of a byte that breaks the document.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Largest piece utf8_piece writes.
#define UTF8_PIECE_MAX 256

// Requires: p points at a byte of 0x80 or above inside a NUL-terminated text.
// Writes the UTF-8 for what starts at p into out, sets *out_len, and returns
// the number of input bytes used (at least 1, never past the NUL).
// Length of the well-formed UTF-8 sequence at p, or 0 (overlong forms,
// surrogates and code points past U+10FFFF are not well-formed). Stops at a NUL.
size_t utf8_sequence_length(const uint8_t *p);

size_t utf8_piece(const char *p, char out[UTF8_PIECE_MAX], size_t *out_len);

// utf8_piece written to a stream; returns the input bytes used.
size_t utf8_put(FILE *out, const char *p);
