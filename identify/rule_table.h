// The records a rule table is made of: a component's signatures (exact
// names and name prefixes with their weights), its identity and its version
// hints. The built-in database is one constant table of them
// (identify/fingerprint_db.cpp); a rule set read from files owns its own.
#pragma once
#include <cstdint>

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
