// Names from an image shown where a control character would act instead of
// being seen: a terminal (ESC [2J clears it, ESC ]0;...BEL retitles it), an
// HTML page (U+0001, U+000B and U+0085 are parse errors) or a line of the
// window (U+202E reverses it). Every C0 and C1 control, DEL and the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069) are written as escapes: "\x1b" for a byte, "\u202e" for a
// character of valid UTF-8. Everything else passes unchanged, so a name
// without such characters is written exactly as before.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Whether code point cp is one of the characters above (a C0 or C1
// control, DEL, a bidirectional embedding, override or isolate).
bool invisible_control(unsigned cp);

// The length of the piece at p (a byte, or a whole character of valid
// UTF-8) and, when it must be shown as an escape, the escape's text in esc
// (at most 7 characters); esc is "" when the piece passes as it is.
// Requires: p points at a byte of a NUL-terminated text, not at its end.
size_t visible_piece(const char *p, char esc[8]);

// Whether text holds anything visible_escape would rewrite.
bool needs_escape(const char *text);

// text with every such piece escaped.
std::string visible_text(const char *text);

// The same for a text of known length (it need not end in a NUL), appended
// to out: a text with nothing to escape costs one look at each byte.
void append_visible(std::string *out, std::string_view text);

// The same, written to out.
void put_visible(FILE *out, const char *text);
