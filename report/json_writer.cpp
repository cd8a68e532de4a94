#include "report/json_writer.h"

#include "report/escape.h"

void jw_init(json_writer *w, FILE *out) {
    w->out = out;
    w->depth = 0;
    w->first[0] = true;
}

// Separator, line break and indentation before a new value, and its key.
static void lead(json_writer *w, const char *key) {
    if (w->depth > 0) {
        fputs(w->first[w->depth] ? "\n" : ",\n", w->out);
        for (int i = 0; i < w->depth; i++) fputs("  ", w->out);
    }
    w->first[w->depth] = false;
    if (key) {
        json_str(w->out, key);
        fputs(": ", w->out);
    }
}

static void begin(json_writer *w, const char *key, char c) {
    lead(w, key);
    fputc(c, w->out);
    // Deeper nesting than the table holds never occurs in our documents;
    // stay at the last level rather than write outside it.
    if (w->depth < 31) w->depth++;
    w->first[w->depth] = true;
}

static void end(json_writer *w, char c) {
    const bool empty = w->first[w->depth];
    if (w->depth > 0) w->depth--;
    if (!empty) {
        fputc('\n', w->out);
        for (int i = 0; i < w->depth; i++) fputs("  ", w->out);
    }
    fputc(c, w->out);
}

void jw_object(json_writer *w, const char *key) { begin(w, key, '{'); }
void jw_array(json_writer *w, const char *key) { begin(w, key, '['); }
void jw_end_object(json_writer *w) { end(w, '}'); }
void jw_end_array(json_writer *w) { end(w, ']'); }

void jw_string(json_writer *w, const char *key, const char *value) {
    lead(w, key);
    json_str(w->out, value ? value : "");
}

void jw_raw(json_writer *w, const char *key, const char *text) {
    lead(w, key);
    fputs(text, w->out);
}

void jw_finish(json_writer *w) { fputc('\n', w->out); }
