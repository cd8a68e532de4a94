// A small streaming JSON writer for the bills of materials that have no
// byte-exact layout to keep: two-space indentation, one member per line,
// strings through json_str (escaped, invalid UTF-8 repaired).
#pragma once
#include <cstdio>

struct json_writer {
    FILE *out;
    int depth;
    bool first[32];  // nothing written yet at this depth
};

void jw_init(json_writer *w, FILE *out);
// key is null for the top level and inside arrays.
void jw_object(json_writer *w, const char *key);
void jw_array(json_writer *w, const char *key);
void jw_end_object(json_writer *w);
void jw_end_array(json_writer *w);
void jw_string(json_writer *w, const char *key, const char *value);
// A number or literal written as it is.
void jw_raw(json_writer *w, const char *key, const char *text);
// Ends the document with a newline.
void jw_finish(json_writer *w);
