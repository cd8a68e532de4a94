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
// The tally of a symbol list less some of its names, from the tally of the
// whole list with the same matches: base holds that tally's largest groups
// in its order (n_base of them; complete when no other group has two or
// more names), base_unattributed its count; removed lists each name taken
// out once per symbol that bore it. Only the groups of the removed names
// lose names, so the new largest groups are among the old ones while at
// least max of those keep all theirs. Returns the groups written to dest
// (at most max) and sets *unattributed as coverage_families over the
// shorter list would; -1 when the base cannot tell (the caller tallies the
// list itself).
int32_t coverage_families_without(const symbol_group *base, int32_t n_base, bool base_complete,
                                  uint64_t base_unattributed, const component_match *matches, int32_t n_matches,
                                  const char *const *removed, size_t n_removed, symbol_group *dest, int32_t max,
                                  uint64_t *unattributed);
// Tally, sort and copy: the plain statement of coverage_families.
int32_t coverage_families_reference(const symtab *syms, const component_match *matches, int32_t n_matches,
                                    symbol_group *dest, int32_t max, uint64_t *unattributed);
uint64_t coverage_unattributed(const symtab *syms, const component_match *matches, int32_t n_matches);
// qsort-style ordering: larger count first, then ascending byte order of name.
int by_count_desc(const void *a, const void *b);
