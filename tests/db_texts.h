// The texts of the built-in database that random symbol names are made
// from in the randomised tests: every signature pattern and namespace, and
// optionally the toolchain prefixes.
#pragma once
#include <string>
#include <vector>

#include "identify/coverage.h"
#include "identify/fingerprint.h"

inline std::vector<std::string> database_texts(bool with_toolchain) {
    std::vector<std::string> all;
    for (int32_t r = 0; r < FINGERPRINT_DB_COUNT; r++) {
        const fingerprint_rule &rule = FINGERPRINT_DB[r];
        for (int32_t i = 0; i < rule.n_sigs; i++) all.push_back(rule.sigs[i].pattern);
        for (int32_t i = 0; i < rule.n_namespaces; i++) all.push_back(rule.namespaces[i]);
    }
    if (with_toolchain)
        for (const char *t : TOOLCHAIN) all.push_back(t);
    return all;
}
