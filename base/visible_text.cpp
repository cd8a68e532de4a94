/*
 * Turns control and bidirectional characters in a name into visible escapes. visible_piece
 * classifies one byte or one whole UTF-8 character at a time. needs_escape, visible_text,
 * append_visible and put_visible each walk a text with it, copying pieces that pass unchanged and
 * writing esc in place of the others.
 */
#include "base/visible_text.h"

#include "base/utf8.h"

#include <cstdint>

bool invisible_control(unsigned cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

size_t visible_piece(const char *text, char esc[8]) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    const uint8_t b = p[0];
    esc[0] = '\0';
    if (b < 0x20 || b == 0x7F) {
        snprintf(esc, 8, "\\x%02x", b);
        return 1;
    }
    // A byte of 0xA0 or above that is not valid UTF-8 passes as it is.
    if (b < 0x80) return 1;
    const size_t n = utf8_sequence_length(p);
    if (n == 0) {
        // Not UTF-8: where the text is read one byte at a time, 0x80-0x9F
        // are the C1 controls (0x9B opens a terminal command).
        if (b <= 0x9F) snprintf(esc, 8, "\\x%02x", b);
        return 1;
    }
    unsigned cp = b & (0xFF >> (n + 1));
    for (size_t i = 1; i < n; i++) cp = cp << 6 | (p[i] & 0x3F);
    if (invisible_control(cp)) snprintf(esc, 8, "\\u%04x", cp);
    return n;
}

bool needs_escape(const char *text) {
    char esc[8];
    for (const char *p = text; p && *p;) {
        p += visible_piece(p, esc);
        if (esc[0]) return true;
    }
    return false;
}

std::string visible_text(const char *text) {
    std::string out;
    char esc[8];
    for (const char *p = text; p && *p;) {
        const size_t n = visible_piece(p, esc);
        if (esc[0])
            out += esc;
        else
            out.append(p, n);
        p += n;
    }
    return out;
}

void append_visible(std::string *out, std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (unsigned char)text[i] >= 0x20 && (unsigned char)text[i] < 0x7F) i++;
    if (i == text.size()) {
        out->append(text.data(), text.size());
        return;
    }
    out->append(text.data(), i);
    // visible_piece reads a character to its end or to a NUL: the rest is
    // copied so that one ends it.
    const std::string rest(text.substr(i));
    char esc[8];
    // A NUL inside the text is a control byte to visible_piece, so it comes out as \x00 rather
    // than ending the loop.
    for (const char *p = rest.c_str(), *end = p + rest.size(); p < end;) {
        const size_t n = visible_piece(p, esc);
        if (esc[0])
            out->append(esc);
        else
            out->append(p, n);
        p += n;
    }
}

void put_visible(FILE *out, const char *text) {
    if (!text) return;
    char esc[8];
    // Unchanged bytes collect in run..p and go out in one fwrite, flushed before each escape and
    // at the end.
    const char *run = text, *p = text;
    while (*p) {
        const size_t n = visible_piece(p, esc);
        if (esc[0]) {
            fwrite(run, 1, (size_t)(p - run), out);
            fputs(esc, out);
            run = p + n;
        }
        p += n;
    }
    fwrite(run, 1, (size_t)(p - run), out);
}
