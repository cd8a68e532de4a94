// Fingerprint database and matching: which components an image's symbol
// names reveal, and how confident that finding is.
#pragma once
#include <cstdint>
#include "elf/elf_parser.h"

enum : uint32_t { SIG_EXACT = 0, SIG_PREFIX = 1 };

struct fingerprint_sig {
    const char *pattern;
    uint32_t kind;
    int32_t weight;
    int32_t min_count;
};

struct fingerprint_rule {
    const char *name;
    const char *supplier;
    const char *purl;
    const char *cpe;
    const fingerprint_sig *sigs;
    int32_t n_sigs;
    int32_t threshold;
    const char *const *version_hints;
    int32_t n_version_hints;
    const char *const *namespaces;
    int32_t n_namespaces;
};

extern const fingerprint_rule FINGERPRINT_DB[];
extern const int32_t FINGERPRINT_DB_COUNT;

struct component_match {
    const fingerprint_rule *rule;
    int32_t score;
    int32_t total;
    const fingerprint_sig *evidence[8];
    int32_t n_evidence;
    char version[32];
    char source_path[160];
};

// The ten compiler clone/split suffixes that exact matching cuts at.
extern const char *const MARKS[10];

int32_t fingerprint_scan(const symtab *syms, component_match *out);
double fingerprint_confidence(const component_match *m);

// fingerprint_scan over any rule table (fingerprint_scan uses FINGERPRINT_DB).
int32_t fingerprint_scan_rules(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                               component_match *out);
// One walk of the symbol list per signature: the plain statement of the
// matching that fingerprint_scan_rules must agree with exactly.
int32_t fingerprint_scan_reference(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                                   component_match *out);

enum confidence_band { BAND_ADEQUATE = 0, BAND_GOOD = 1, BAND_STRONG = 2 };
// Limits 0.9 and 0.7, both inclusive, shared by every output.
confidence_band fingerprint_band(double confidence);
