// Rule files: a user's own components, described in JSON like the built-in
// ones (docs/rules.md, docs/rules.schema.json), read into a rule table that
// the matching takes as it takes the built-in database, and the built-in
// database written out in the same form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "identify/fingerprint.h"
#include "identify/rule_set.h"

// What one run reads; a file or a run beyond them is refused with a message
// that names the limit. docs/rules.md states the same numbers.
enum : int32_t {
    RULES_MAX_FILE_BYTES = 2 * 1024 * 1024,
    RULES_MAX_FILES = 32,
    RULES_MAX_VALUES = 200000,         // JSON values of one file
    RULES_MAX_DEPTH = 16,              // nesting of objects and arrays
    RULES_MAX_COMPONENTS = 4096,       // over all files of a run
    RULES_MAX_SIGNATURES = 64,         // per component
    RULES_MAX_NAMESPACES = 256,        // per component
    RULES_MAX_VERSION_HINTS = 32,      // per component
    RULES_MAX_PATTERN = 256,           // bytes of a signature pattern or namespace
    RULES_MAX_HINT = 64,               // bytes of a version hint
    RULES_MIN_HINT = 2,
    RULES_MAX_TEXT = 127,              // bytes of a supplier, purl, CPE or licence
    RULES_MAX_NAME = 63,               // bytes of a component name
    RULES_MAX_PATTERN_TOTAL = 512 * 1024,  // bytes of all patterns and namespaces of a run
    RULES_MAX_WEIGHT = 10,
    RULES_MAX_MIN_COUNT = 1000000,
    RULES_MAX_MESSAGES = 50,           // errors of a file before it is given up; warnings listed
};

// The rule set of a run with rule files: the built-in components (unless
// left out), then every file's components in the order they were added, in
// one rule set (identify/rule_set.h) that owns their texts; beside it, per
// rule, the file it came from and the licence the file gave. set stays
// ready to scan with after every successful add.
struct loaded_rules {
    rule_set set;
    std::vector<int32_t> file_of;        // per rule: index into files, -1 for a built-in one
    std::vector<const char *> license;   // per rule: the licence a file declared, or null
    std::vector<std::string> files;      // as named on the command line
    size_t pattern_bytes = 0;            // counted against RULES_MAX_PATTERN_TOTAL
};

// Starts a table with the built-in database, or empty (tests read the
// written database back into an empty table).
void rules_init(loaded_rules *set, bool with_builtins);

// Reads one rule file's text (len bytes, need not be terminated) and adds its
// components. label names the file in messages. Every fault gets one line in
// *messages ("label:line:column: what is expected", warnings marked
// "warning:"). Returns the number of errors; with any error the table is
// left as it was. Memory running out is one error ("label: not enough
// memory to read the rule file").
int32_t rules_add_json(loaded_rules *set, const char *label, const char *text, size_t len,
                       std::vector<std::string> *messages);
// rules_add_json on the file at path, read whole (at most RULES_MAX_FILE_BYTES).
int32_t rules_add_file(loaded_rules *set, const char *path, std::vector<std::string> *messages);

// The file the rule at position rule_index of the set came from (a match's
// or a component's rule_index), or null for a built-in rule, a position
// outside the set (-1: none) or a null set.
const char *rules_origin(const loaded_rules *set, int32_t rule_index);
// The licence a file declared for the rule at rule_index, or null.
const char *rules_license(const loaded_rules *set, int32_t rule_index);

// Writes rules in the rule-file form; reading the text back gives rules that
// match exactly as these do. Returns 0, or -1 when out reported an error.
int rules_write_json(FILE *out, const fingerprint_rule *rules, int32_t n_rules);
