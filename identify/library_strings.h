// Components found without symbol names: a few strings each library
// writes into every image that links it (its error texts, task names,
// magic strings, version banner), for images that carry no symbol table
// (stripped ELF, .bin, .hex, .srec, .uf2). Each string must be the
// library's own; a finding needs the rule's threshold, which no single
// string reaches except a version banner, so one message of the
// application that names a library cannot create a finding. Such a
// finding is weaker than a symbol match.
#pragma once
#include <cstdint>
#include <vector>

enum library_string_kind : int32_t {
    LIBSTR_WHOLE = 0,   // a whole string of the image (from a NUL to the next)
    LIBSTR_INSIDE = 1,  // inside one string of the image
    LIBSTR_PREFIX = 2,  // a string of the image begins with it
    LIBSTR_BANNER = 3,  // a whole string: the text, then a version (digits and dots) and nothing else
};

struct library_string {
    const char *text;
    library_string_kind kind;
    int32_t weight;
};

struct library_strings_rule {
    const char *component;  // the database's name of the component
    const library_string *strings;
    int32_t count;
    int32_t threshold;
};

extern const library_strings_rule LIBRARY_STRINGS[];
extern const int32_t LIBRARY_STRINGS_COUNT;

struct library_string_hit {
    int32_t string;   // index in the rule's strings
    uint64_t offset;  // of the image string that holds it
};

struct library_strings_match {
    int32_t rule;  // index in LIBRARY_STRINGS
    int32_t score;
    std::vector<library_string_hit> hits;  // the first place of each string found
};

// The rules whose strings reach their threshold in data, in table order.
// One pass over data; the work per string of the image is bounded by the
// table, not by the image.
std::vector<library_strings_match> library_strings_scan(const uint8_t *data, uint64_t size);
