// How one value is written in each document: a JSON string, HTML text, a
// name from the image on the page, a number with two places, the base name
// of a path. Every writer and the review's printers share them, so these
// few functions sit below all of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "base/visible_text.h"

// The UTF-8 in piece (len bytes, well formed) with the controls and
// bidirectional formatting characters that would act unseen where the value
// is shown (a U+202E reverses the rest of a line) written as JSON escapes:
// a reader of the document gets the same text, a person reading it sees them.
// The text goes to put(bytes, length) in pieces.
template <class Put>
void json_piece(Put put, const char *piece, size_t len) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(piece);
    size_t run = 0, i = 0;
    while (i < len) {
        const size_t n = utf8_sequence_length(p + i);
        if (n == 0 || i + n > len) break;  // cannot happen: the piece is UTF-8
        unsigned cp = p[i] & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; k++) cp = cp << 6 | (p[i + k] & 0x3F);
        if (invisible_control(cp)) {
            put(piece + run, i - run);
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", cp);
            put(esc, strlen(esc));
            run = i + n;
        }
        i += n;
    }
    put(piece + run, len - run);
}

template <class Put>
void json_str_to(Put put, const char *text) {
    put("\"", 1);
    for (const char *p = text; *p;) {
        // Most of a value is printable ASCII written as it is: a run at a
        // time, not a byte.
        const char *run = p;
        while ((unsigned char)*p >= 0x20 && (unsigned char)*p < 0x7F && *p != '"' && *p != '\\') p++;
        if (p > run) put(run, (size_t)(p - run));
        if (!*p) break;
        const unsigned char c = (unsigned char)*p;
        if (c >= 0x80) {
            char piece[UTF8_PIECE_MAX];
            size_t len = 0;
            p += utf8_piece(p, piece, &len);
            json_piece(put, piece, len);
            continue;
        }
        switch (c) {
        case '"': put("\\\"", 2); break;
        case '\\': put("\\\\", 2); break;
        case '\n': put("\\n", 2); break;
        case '\r': put("\\r", 2); break;
        case '\t': put("\\t", 2); break;
        default: {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            put(esc, strlen(esc));
        }
        }
        p++;
    }
    put("\"", 1);
}

// Writes text as one JSON string, quotes included. text must not be null.
void json_str(FILE *out, const char *text);

// Printable ASCII that the page shows as it is, by byte: one load per
// byte of a text instead of six tests.
struct html_plain_bytes {
    bool is[256];
};
extern const html_plain_bytes HTML_PLAIN;

inline bool html_plain(unsigned char c) { return HTML_PLAIN.is[c]; }

// Every text from the scan goes through here, handed to put(bytes, length)
// in pieces; a null text gives nothing.
template <class Put>
void html_text_to(Put put, const char *text) {
    if (!text) return;
    char shown[8];
    for (const char *p = text; *p;) {
        // Most of a text is plain: handed on a run at a time, not a byte.
        const char *run = p;
        while (html_plain((unsigned char)*p)) p++;
        if (p > run) put(run, (size_t)(p - run));
        if (!*p) break;
        const unsigned char c = (unsigned char)*p;
        // Controls and bidirectional overrides as visible escapes: raw, they
        // are parse errors or reorder the page.
        const size_t n = visible_piece(p, shown);
        if (shown[0]) {
            put(shown, strlen(shown));
            p += n;
            continue;
        }
        if (c >= 0x80) {
            char piece[UTF8_PIECE_MAX];
            size_t len = 0;
            p += utf8_piece(p, piece, &len);
            put(piece, len);
            continue;
        }
        switch (c) {
        case '&': put("&amp;", 5); break;
        case '<': put("&lt;", 4); break;
        case '>': put("&gt;", 4); break;
        case '"': put("&quot;", 6); break;
        case '\'': put("&#39;", 5); break;
        default: put(p, 1);
        }
        p++;
    }
}

// Writes text escaped for HTML, as every text of the page is.
void report_html_text(FILE *out, const char *text);
// The same for a name from the image, as the page's symbol groups are
// written: set apart in <bdi> when it held a control or an override.
void report_html_name(FILE *out, const char *text);

// The part of path after its last '/' or '\\', or the whole path.
const char *report_base_name(const char *path);
// "%.2f" with a full stop whatever the C locale says.
void report_fixed2(double value, char out[32]);
