#include "report/escape.h"

#include <cstdio>
#include <cstring>

void json_str(FILE *out, const char *text) {
    json_str_to([out](const char *b, size_t n) { fwrite(b, 1, n, out); }, text);
}

namespace {

constexpr html_plain_bytes plain_bytes() {
    html_plain_bytes t{};
    for (int c = 0; c < 256; c++)
        t.is[c] = c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    return t;
}

}  // namespace

// Built while compiling: no text is escaped before the table is filled.
const html_plain_bytes HTML_PLAIN = plain_bytes();

void report_html_text(FILE *out, const char *text) {
    html_text_to([out](const char *b, size_t n) { fwrite(b, 1, n, out); }, text);
}

void report_html_name(FILE *out, const char *text) {
    const bool isolate = text && needs_escape(text);
    if (isolate) fputs("<bdi>", out);
    report_html_text(out, text);
    if (isolate) fputs("</bdi>", out);
}

const char *report_base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    const char *back = strrchr(path, '\\');
    const char *last = slash > back ? slash : back;
    return last ? last + 1 : path;
}

void report_fixed2(double value, char out[32]) {
    char raw[32];
    snprintf(raw, sizeof raw, "%.2f", value);
    // The locale may put any text (even several bytes) between the whole
    // part and the fraction: replace whatever stands there by a full stop.
    size_t i = 0, o = 0;
    if (raw[i] == '-') out[o++] = raw[i++];
    while (raw[i] >= '0' && raw[i] <= '9') out[o++] = raw[i++];
    size_t frac = i;
    while (raw[frac] && !(raw[frac] >= '0' && raw[frac] <= '9')) frac++;
    if (frac > i && raw[frac] && o > 0) {
        out[o++] = '.';
        i = frac;
    }
    while (raw[i] && o < 31) out[o++] = raw[i++];
    out[o] = '\0';
}
