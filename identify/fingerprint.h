// Fingerprint database and matching: which components an image's symbol
// names reveal, and how confident that finding is.
#pragma once
#include <cstdint>
#include "elf/elf_parser.h"
#include "identify/group_table.h"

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

// What the matching walk learns for the unattributed tally that follows it,
// so that the tally need not walk the names again: which prefixes that keep
// a name out of the count each name begins with (bit r for a namespace or
// signature pattern of rule r, CLAIM_TOOLCHAIN for a toolchain prefix or
// "__"). Names with the same combination form a class; the walk counts the
// names of each class and their groups, while the names are in cache, and
// the tally sums the classes that no matched rule claims. valid is 0 when
// nothing was recorded (too many rules or classes); the tally then walks the
// names itself.
enum : uint32_t { CLAIM_TOOLCHAIN = 1u << 31, CLAIM_MAX_RULES = 31 };
struct symbol_claims {
    int32_t valid;
    uint64_t count;  // the length of the symbol list walked
    const fingerprint_rule *rules;
    int32_t n_rules;
    uint32_t masks[256];      // of each class
    uint64_t in_class[256];   // names of each class, toolchain classes left at 0
    int32_t n_masks;
    class_table groups;       // released by claims_free
    int32_t groups_failed;    // the group table could not grow
};

// fingerprint_scan_rules that also records *claims (always to be released
// with claims_free). The matches are exactly those of fingerprint_scan_rules.
int32_t fingerprint_scan_rules_claims(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                                      component_match *out, symbol_claims *claims);
int32_t fingerprint_scan_claims(const symtab *syms, component_match *out, symbol_claims *claims);
void claims_free(symbol_claims *claims);

enum confidence_band { BAND_ADEQUATE = 0, BAND_GOOD = 1, BAND_STRONG = 2 };
// Limits 0.9 and 0.7, both inclusive, shared by every output.
confidence_band fingerprint_band(double confidence);
