/*
 * Builds and checks rule sets. The built-in set is made once, from the constant database. Every
 * set, built-in or read from files, then goes through rule_set_finish. That call points the set at
 * its rules, refuses malformed records with a numbered message and builds the match index that
 * scans share.
 */
#include "identify/rule_set.h"

#include <cstring>
#include <new>

#include "identify/match_index.h"

const rule_set &rule_set_builtin() {
    // A function-local static: built on the first call and shared by every later one. All of
    // FINGERPRINT_DB's rules are built-in, so builtin_rules equals the count. If memory runs out,
    // the index stays null.
    static const rule_set builtin = [] {
        rule_set s;
        s.origin = "built-in";
        s.table = FINGERPRINT_DB;
        s.count = FINGERPRINT_DB_COUNT;
        s.builtin_rules = FINGERPRINT_DB_COUNT;
        rule_set_finish(&s);
        return s;
    }();
    return builtin;
}

const char *rule_set_keep(rule_set *set, const std::string &text) {
    set->texts.push_back(text);
    // The deque keeps earlier strings where they are as it grows, so addresses handed out before
    // stay valid.
    return set->texts.back().c_str();
}

// A zero count may go with a null list; a nonzero count needs a list, and no count may be
// negative.
static bool lists_fit(const void *list, int32_t n) { return n >= 0 && (n == 0 || list != nullptr); }

status rule_set_finish(rule_set *set) {
    // Only a set without a table takes owned; the built-in set already points at FINGERPRINT_DB.
    if (!set->table) {
        if (set->owned.size() > (size_t)INT32_MAX) return status_fail(STATUS_BAD_INPUT, "Too many rules.");
        set->table = set->owned.data();
        set->count = (int32_t)set->owned.size();
    }
    for (int32_t i = 0; i < set->count; i++) {
        const fingerprint_rule &r = set->table[i];
        char msg[200];
        const char *fault = nullptr;
        if (!r.name || !r.name[0]) fault = "has no name";
        else if (!lists_fit(r.sigs, r.n_sigs)) fault = "has a signature count that does not fit its list";
        else if (!lists_fit(r.version_hints, r.n_version_hints)) fault = "has a version hint count that does not fit";
        else if (!lists_fit(r.namespaces, r.n_namespaces)) fault = "has a namespace count that does not fit";
        for (int32_t k = 0; !fault && k < r.n_sigs; k++)
            if (!r.sigs[k].pattern || (r.sigs[k].kind != SIG_EXACT && r.sigs[k].kind != SIG_PREFIX))
                fault = "has a signature without a pattern or of an unknown kind";
        if (fault) {
            // Rules are numbered from 1 in the message: the third rule reads "Rule 3 has no
            // name.".
            snprintf(msg, sizeof msg, "Rule %d %s.", i + 1, fault);
            return status_fail(STATUS_BAD_INPUT, msg);
        }
    }
    try {
        set->index = fingerprint_index(set->table, set->count);
    } catch (const std::bad_alloc &) {
        // A failed build leaves no partial index: the set matches nothing until it is finished
        // again.
        set->index.reset();
        return status_fail(STATUS_OUT_OF_MEMORY, "Not enough memory.");
    }
    return status_ok();
}
