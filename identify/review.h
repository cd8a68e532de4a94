// What a reviewer of a scan needs beyond the findings (kestrum-cli
// --extended): libraries that almost matched, components whose image holds
// several versions, and the unattributed groups without the names that are
// not code (the symbol table's file entries, linker-script symbols).
#pragma once
#include <cstdint>
#include <vector>
#include "elf/elf_parser.h"
#include "identify/coverage.h"
#include "identify/fingerprint.h"

// A rule below its threshold whose signatures hit at least half of it (with
// more than a single exact name), or whose namespace prefixes begin at least
// REVIEW_NAMESPACE_MIN unattributed names: the library may be there, linked
// in a form its signatures miss (link-time optimisation renames, a trimmed
// build). Only the prefixes that begin one of the rule's own signatures
// count (lfs_ for LittleFS, not wpa_supplicant's aes_ or crypto_, which
// other libraries use as well), and not the names that sit among a found
// component's code in address order (another library's helpers).
struct review_near_miss {
    const fingerprint_rule *rule;
    int32_t score;  // weights of the signatures that hit (below the threshold)
    const fingerprint_sig *hits[8];
    int32_t n_hits;
    uint64_t namespace_names;  // unattributed names beginning with one of its counted prefixes
};

// One version an image holds for a component, with the text around its
// first occurrence.
struct review_candidate {
    char version[32];
    char source[160];
};

// A found component whose image holds two or more versions (so none was
// taken): every candidate and where it was found.
struct review_conflict {
    const fingerprint_rule *rule;
    review_candidate candidates[8];
    int32_t n_candidates;  // at most 8 kept; more_candidates says how many beyond
    int32_t more_candidates;
};

enum { REVIEW_NAMESPACE_MIN = 8, REVIEW_MAX_GROUPS = 12 };

struct review_findings {
    review_near_miss near_misses[64];
    int32_t n_near_misses;
    review_conflict conflicts[64];
    int32_t n_conflicts;
    // The unattributed tally again, without file entries and linker-script
    // symbols.
    symbol_group groups[REVIEW_MAX_GROUPS];
    int32_t group_count;
    uint64_t unattributed;
    uint64_t file_entries;    // names of STT_FILE entries left out
    uint64_t linker_symbols;  // names of linker-script symbols left out
};

// Fills *out for a finished scan (the image, its names and its matches,
// found with rules: the built-in database when null, else the table the
// scan used, --rules files included). Costs a few walks of the names, a
// sort of the symbols by address when a near miss by names is in question,
// and one walk of the image for the version hints of the unversioned
// matches. Returns 0, or -1 when memory ran out (*out then holds what was
// found before).
// source: where the versions of a conflict come from; null reads elf's
// bytes (review_collect_candidates).
struct review_source {
    // Fills out->candidates and more_candidates of rule as the pass over
    // elf would.
    void (*candidates)(const void *ctx, const fingerprint_rule *rule, review_conflict *out);
    const void *ctx;
    // The scores of the rules over syms (fingerprint_scan_set's scored)
    // when the matching walk of the scan gave them for the same list and
    // table; null: the review walks the names once more.
    const std::vector<component_match> *scored = nullptr;
    const symtab *scored_syms = nullptr;
    const fingerprint_rule *scored_rules = nullptr;
    int32_t scored_n_rules = 0;
    // The scan's own tally of base_syms with base_matches: its largest
    // unattributed groups, more of them than a report lists (all of those
    // of two or more names when base_complete), and its count. The review's
    // tally of the same list and matches less the file and linker names is
    // worked out from it instead of walking the names again.
    const symbol_group *base_groups = nullptr;
    int32_t n_base_groups = 0;
    bool base_complete = false;
    uint64_t base_unattributed = 0;
    const symtab *base_syms = nullptr;
    const component_match *base_matches = nullptr;
    int32_t n_base_matches = 0;
};
int review_scan(const elf_file *elf, const symtab *syms, const component_match *matches, int32_t n_matches,
                review_findings *out, const fingerprint_rule *rules = nullptr, int32_t n_rules = 0,
                const review_source *source = nullptr);
// review_scan in parts: what the names, the tables and the matches alone
// give (the near misses and the tally; no conflicts), and the conflicts,
// which take the versions the image holds (out->conflicts replaced).
// review_scan is the two together.
int review_scan_names(const elf_file *elf, const symtab *syms, const component_match *matches, int32_t n_matches,
                      review_findings *out, const fingerprint_rule *rules, int32_t n_rules,
                      const review_source *source);
void review_scan_conflicts(const elf_file *elf, const component_match *matches, int32_t n_matches,
                           review_findings *out, const review_source *source);

// The versions elf holds behind the hints of each of rules[0..n), into
// out[0..n): the candidates and more_candidates a pass over elf per hint
// finds (one hint after the other, the first eight distinct versions kept
// with the text around their first occurrence, the rest counted), from one
// walk of elf for all the hints (the scan's version walk).
void review_collect_candidates(const elf_file *elf, const fingerprint_rule *const *rules, int32_t n,
                               review_conflict *out);

// The same from a version walk the caller runs anyway (the scan's own):
// watch sets vs to note, for matches[0..n), what review_collect_candidates
// would list (set before the first feed; matches need only outlive the
// call), and review_versions_candidates, a review_source's candidates,
// gives it for one of their rules once the walk has ended. Throws
// std::bad_alloc when memory runs out.
struct version_stream;
struct review_versions;
review_versions *review_versions_watch(version_stream *vs, const component_match *matches, int32_t n);
void review_versions_candidates(const void *versions, const fingerprint_rule *rule, review_conflict *out);
void review_versions_free(review_versions *versions);

// The namespaces of r that count for a near miss: those that begin one of
// its signatures, or all of them when none does.
void review_counted_prefixes(const fingerprint_rule *r, std::vector<const char *> *out);

// The rule of a near miss whose namespace prefixes begin name, or null.
const review_near_miss *review_near_miss_for_group(const review_findings *f, const char *group_name);
