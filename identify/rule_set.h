// A set of fingerprint rules that owns its data and its matching index:
// the built-in database once per process, and one set per user rule file.
// Matching and tallying take the set by reference, so nothing tells rules
// apart by their address in some table, and the index is built once per
// set, not once per scan.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "identify/rule_table.h"

struct match_index;  // identify/match_index.h

struct rule_set {
    std::string origin;  // "built-in", or the path of the rule file
    // The rules in match order: the constant database for the built-in
    // set (so matches point into FINGERPRINT_DB as they always have), the
    // owned rules below for a set read from a file.
    const fingerprint_rule *table = nullptr;
    int32_t count = 0;
    // The first builtin_rules rules are FINGERPRINT_DB's, in its order
    // (copies of them in a set read with rule files): a rule's position
    // tells a built-in rule from a user's, whatever table holds it.
    int32_t builtin_rules = 0;

    // A set read from a file fills owned; rule_set_finish points table at
    // it. The rules' texts and lists point into the stores after it.
    std::vector<fingerprint_rule> owned;

    // Storage for rules that are not constant data. Deques and nested
    // vectors keep the addresses of what they hold when they grow.
    std::deque<std::string> texts;
    std::deque<std::vector<fingerprint_sig>> sig_lists;
    std::deque<std::vector<const char *>> text_lists;

    // Built by rule_set_finish from rules; shared by every scan that uses
    // the set. Null until then.
    std::shared_ptr<const match_index> index;

    rule_set() = default;
    rule_set(rule_set &&) = default;
    rule_set &operator=(rule_set &&) = default;
    // A copy would point into the original's stores.
    rule_set(const rule_set &) = delete;
    rule_set &operator=(const rule_set &) = delete;
};

// The 23 rules of FINGERPRINT_DB with their index, built on first use.
const rule_set &rule_set_builtin();

// Stores text in set and returns the copy's address, valid as long as set.
const char *rule_set_keep(rule_set *set, const std::string &text);

// Points table at owned (unless table is already set), checks the rules (names present, counts not negative, signatures and
// lists consistent with their counts) and builds the index. Call once
// after the rules are complete and before the set is used for a scan.
status rule_set_finish(rule_set *set);

