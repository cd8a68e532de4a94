// The index of a rule table, built once per rule set and shared by every
// scan with it: one trie of the signature patterns, the namespaces and the
// toolchain prefixes, with what each node stands for. The matching
// (identify/fingerprint) walks it; the rule set (identify/rule_set) builds
// and owns it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "identify/prefix_index.h"
#include "identify/rule_table.h"

// What ends at a trie node: signatures of either kind (bits), and the class
// of a name whose walk ends there.
enum : uint8_t { ENDS_PREFIX = 1, ENDS_EXACT = 2 };
struct node_note {
    int32_t cls;
    uint8_t ends;
};

// The trie of a rule table's signature patterns, namespaces and the
// toolchain prefixes, and what each node stands for. A name's class is the
// set of rules with a prefix the name begins with (or the toolchain): the
// names of one class are attributed or not together. Class 0 is the empty
// set, class 1 the toolchain. Every other class is the set of the class it
// extends (a shorter prefix's) and the rules it adds, none of them in that
// set already: a set is never copied out whole, so a thousand rules on one
// prefix under which many others end cost their number once, not once per
// prefix below them.
//
// The walk of a name counts at each node, not at each signature: however
// many rules share a pattern, a name costs one step per byte of it. A
// signature hits when the names that reached its node (in either trie) are
// at least its need, or for an exact one when a name ended there (or was cut
// there at a clone mark).
struct match_index {
    std::vector<const fingerprint_sig *> sigs;  // in table order
    std::vector<int64_t> need;  // per signature: names a prefix needs, 1 for exact ones
    prefix_index ix;
    // The signature patterns alone, for matching without claims: a trie of
    // a third of the nodes, whose every node a name reaches ends a
    // signature or leads to one, so a walk stops at the first byte no
    // signature continues with and reads no note beside the node.
    prefix_index sig_ix;
    std::vector<node_note> notes;   // per node of ix
    std::vector<uint8_t> sig_ends;  // per node of sig_ix: ENDS_ bits
    std::vector<int32_t> at_ix, at_sig;  // per signature: its node in ix and in sig_ix
    // The rules each class adds: class_rules[class_first[c]] up to
    // class_rules[class_first[c + 1]], ascending, and the class it extends
    // (-1 for classes 0 and 1). A class's number is larger than its base's.
    std::vector<int32_t> class_first;
    std::vector<int32_t> class_rules;
    std::vector<int32_t> class_base;
    // For a table of at most 64 rules the whole sets as bits, so that the
    // tally settles a class with one test. Empty for larger tables.
    std::vector<uint64_t> class_bits;
};

enum : int32_t { CLASS_NONE = 0, CLASS_TOOLCHAIN = 1 };

// The index the matching and the claims walk, for rules[0..n_rules).
// Throws std::bad_alloc when memory runs out.
std::shared_ptr<const match_index> fingerprint_index(const fingerprint_rule *rules, int32_t n_rules);

// The size of an index: its trie nodes, and the rules its classes of
// claims hold between them (each class holds only those it adds to the
// class of a shorter prefix, so never more than the prefixes indexed).
struct match_index_size {
    size_t nodes;
    size_t class_rules;
};
match_index_size fingerprint_index_size(const match_index &mi);
