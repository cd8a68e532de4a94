// Fingerprint database and matching: which components an image's symbol
// names reveal, and how confident that finding is.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "elf/elf_parser.h"
#include "identify/group_table.h"
#include "identify/rule_table.h"

struct component_match {
    const fingerprint_rule *rule;
    int32_t score;
    int32_t total;
    const fingerprint_sig *evidence[8];
    int32_t n_evidence;
    char version[32];
    char source_path[160];
    // Added after the specified members: the position of rule in the table
    // it was matched from, so that what follows the matching (the tally,
    // the findings) tells rules apart by position, not by address.
    int32_t rule_index;
};

// The ten compiler clone/split suffixes that exact matching cuts at.
extern const char *const MARKS[10];

// out has room for FINGERPRINT_DB_COUNT entries.
int32_t fingerprint_scan(const symtab *syms, component_match *out);
double fingerprint_confidence(const component_match *m);

struct rule_set;     // identify/rule_set.h
struct match_index;  // identify/match_index.h

// What the matching walk learns for the unattributed tally that follows it,
// so that the tally need not walk the names again: which rules have a
// prefix (a namespace or signature pattern) that each name begins with, or
// whether a toolchain prefix or "__" keeps it out of the count. Names with
// the same set of such rules form a class, of any number of rules; the walk
// counts the names of each class and keeps those with a group key by their
// key's hash, while the names are in cache, and the tally counts the groups
// of the classes that no matched rule claims. valid is 0 when nothing was
// recorded: a list longer than the 32-bit positions kept, or names of more
// than 256 classes (a name's class is kept in a byte); the tally then walks
// the names itself.
struct symbol_claims {
    int32_t valid = 0;
    uint64_t count = 0;  // the length of the symbol list walked
    const fingerprint_rule *rules = nullptr;
    int32_t n_rules = 0;
    std::shared_ptr<const match_index> index;  // what the classes stand for
    std::vector<int32_t> met;        // the classes with names (by the index), in the order met
    std::vector<uint64_t> in_class;  // names of each of them; the group table's classes are these positions
    key_buckets groups = {};    // the names with a group key, by their class; released by claims_free
    int32_t groups_failed = 0;  // memory ran out while keeping them

    symbol_claims() = default;
    symbol_claims(const symbol_claims &) = delete;
    symbol_claims &operator=(const symbol_claims &) = delete;
    ~symbol_claims() { key_buckets_free(&groups); }
};

// Matching over any rule table: out is resized to the matches, at most one
// per rule, in table order, each with its rule_index. The index is built
// for the call (fingerprint_scan_set uses the set's own).
int32_t fingerprint_scan_rules(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                               std::vector<component_match> *out);
// One walk of the symbol list per signature: the plain statement of the
// matching that fingerprint_scan_rules must agree with exactly.
int32_t fingerprint_scan_reference(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                                   std::vector<component_match> *out);

// Matching with a rule set and the index built with it. With claims (may be
// null) it also records them for the tally. With hits (may be null) it also
// says which signatures hit, one entry per signature of the set in table
// order: a match keeps only its first 8, the findings keep them all.
// Throws std::bad_alloc.
int32_t fingerprint_scan_set(const rule_set &set, const symtab *syms, std::vector<component_match> *out,
                             symbol_claims *claims, std::vector<uint8_t> *hits = nullptr);

// fingerprint_scan_rules that also records *claims (always to be released
// with claims_free). The matches are exactly those of fingerprint_scan_rules.
int32_t fingerprint_scan_rules_claims(const fingerprint_rule *rules, int32_t n_rules, const symtab *syms,
                                      std::vector<component_match> *out, symbol_claims *claims);
// The same over the built-in database; out has room for FINGERPRINT_DB_COUNT.
int32_t fingerprint_scan_claims(const symtab *syms, component_match *out, symbol_claims *claims);
void claims_free(symbol_claims *claims);

// Which classes of claims.met the matches leave unclaimed, into left (1
// where no matched rule is among the class's rules). False when a match is not of the table the claims were
// recorded for (its rule_index does not name its rule there).
bool claims_unclaimed(const symbol_claims &claims, const component_match *matches, int32_t n_matches,
                      std::vector<uint8_t> *left);

enum confidence_band { BAND_ADEQUATE = 0, BAND_GOOD = 1, BAND_STRONG = 2 };
// Limits 0.9 and 0.7, both inclusive, shared by every output.
confidence_band fingerprint_band(double confidence);
