// Symbols that no identified component claims, grouped by leading name part.
#pragma once
#include <cstdint>
#include "elf/elf_parser.h"
#include "identify/fingerprint.h"
#include "identify/toolchain.h"

struct symbol_group {
    char name[64];
    int32_t count;
};

// The caller releases *groups with free(); it is null when there are none.
int32_t tally(const symtab *syms, const component_match *matches, int32_t n_matches,
              symbol_group **groups, uint64_t *unattributed);
// One comparison per prefix and a linear search of the groups: the plain
// statement that tally() must agree with exactly, groups in the same order.
int32_t tally_reference(const symtab *syms, const component_match *matches, int32_t n_matches,
                        symbol_group **groups, uint64_t *unattributed);
// *all_groups (when not null) receives the number of groups of every size,
// single names included: the count the text report states.
int32_t coverage_families(const symtab *syms, const component_match *matches, int32_t n_matches,
                          symbol_group *dest, int32_t max, uint64_t *unattributed, uint64_t *all_groups = nullptr);
// coverage_families from the claims that the matching walk recorded for the
// same symbol list (fingerprint_scan_rules_claims): it sums the counts and
// groups of the classes no match claims instead of walking the names. Falls
// back to coverage_families whenever the claims do not cover the list or the
// matches (a rule of another table).
int32_t coverage_families_claims(const symtab *syms, const symbol_claims *claims, const component_match *matches,
                                 int32_t n_matches, symbol_group *dest, int32_t max, uint64_t *unattributed,
                                 uint64_t *all_groups = nullptr);
// Tally, sort and copy: the plain statement of coverage_families.
int32_t coverage_families_reference(const symtab *syms, const component_match *matches, int32_t n_matches,
                                    symbol_group *dest, int32_t max, uint64_t *unattributed);
uint64_t coverage_unattributed(const symtab *syms, const component_match *matches, int32_t n_matches);
// qsort-style ordering: larger count first, then ascending byte order of name.
int by_count_desc(const void *a, const void *b);
