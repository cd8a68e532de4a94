// Repair of non-UTF-8 bytes in texts bound for UTF-8 documents.
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

// Length of the well-formed UTF-8 sequence at p, or 0 when the bytes there
// are not one (overlong forms, surrogates and code points past U+10FFFF are
// not). A NUL is never a continuation byte, so this stops at the text's end.
size_t utf8_sequence_length(const uint8_t *p) {
    const uint8_t b = p[0];
    size_t n;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < n; i++)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

size_t utf8_piece(const char *text, char out[UTF8_PIECE_MAX], size_t *out_len) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    size_t n = utf8_sequence_length(p);
    if (n) {
        memcpy(out, p, n);
        *out_len = n;
        return n;
    }
#ifdef _WIN32
    // The run of bytes up to the next ASCII byte or valid sequence is taken
    // as text in the ANSI code page, so a double-byte character stays whole.
    // 64 bytes widen to at most 64 UTF-16 units and 192 bytes of UTF-8.
    size_t run = 1;
    while (run < 63 && p[run] >= 0x80 && !utf8_sequence_length(p + run)) run++;
    if (p[run] && IsDBCSLeadByte(p[run - 1])) run++;  // its trail byte may be ASCII
    wchar_t wide[64];
    int w = MultiByteToWideChar(CP_ACP, 0, text, (int)run, wide, 64);
    int u = w > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, w, out, UTF8_PIECE_MAX, nullptr, nullptr) : 0;
    if (u > 0) {
        *out_len = (size_t)u;
        return run;
    }
#endif
    // Latin-1: the byte is the code point, two bytes of UTF-8.
    out[0] = (char)(0xC0 | (p[0] >> 6));
    out[1] = (char)(0x80 | (p[0] & 0x3F));
    *out_len = 2;
    return 1;
}

size_t utf8_put(FILE *out, const char *p) {
    char buf[UTF8_PIECE_MAX];
    size_t len = 0;
    size_t used = utf8_piece(p, buf, &len);
    fwrite(buf, 1, len, out);
    return used;
}
