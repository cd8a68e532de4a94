// The extended analysis (kestrum-cli --extended): everything the image
// states about its components beyond the built-in rules' symbol names,
// read by the evidence readers and weighed here. It runs after a finished
// scan and changes nothing in it; the findings it adds or refines live in
// their own record, which the extended outputs read.
#pragma once
#include <cstdint>
#include <vector>
#include "core/scan.h"
#include "evidence/readers.h"
#include "identify/review.h"

// One component the extended analysis reports, with what speaks for it.
struct ext_finding {
    const fingerprint_rule *rule;
    int32_t db_index;
    int32_t by_symbols;     // the built-in rules found it
    int32_t symbol_points;  // of its rule's symbols, found or not
    int32_t points;         // symbol score and extended weights together
    char version[32];       // "" when none, or when two differ
    int32_t version_method; // an ev_method, or -1 for the built-in source path
    char version_text[160]; // what the version was read from
    char version_where[96]; // where: "section+0xOFF", a symbol, a record
    char why[256];          // for a component only the extended evidence found
    char note[256];         // two stated versions, a release candidate ...
    uint64_t attributed;    // local symbols its compilation units claim
    int32_t count[8];       // observations per method
    std::vector<ev_observation> evidence;  // the first few of each method
};

struct ext_result {
    int32_t ran;
    std::vector<ext_finding> findings;  // in database order
    // The matches the outputs show: the scan's, with the versions decided
    // here, and the components only this analysis found, in database order.
    component_match matches[64];
    int32_t match_count;
    // The unattributed symbols once compilation units have claimed theirs.
    symtab remaining;  // names only (points into the image), owned
    symbol_group groups[12];
    int32_t group_count;
    uint64_t unattributed;
    uint64_t attributed;
    uint64_t all_groups;  // groups of every size, single names included
};

// How the front end shows evidence paths (kestrum-cli's --path-prefix-map,
// or --extended's cut to the library folder): apply rewrites path in place
// (at most cap bytes with its NUL) and returns nonzero when it changed it.
// The paths the analysis reads from the image go through it, so that every
// output shows them as the scan's own version paths are shown.
struct ext_path_map {
    int (*apply)(const void *ctx, const fingerprint_rule *rule, char *path, size_t cap);
    const void *ctx;
};

// Runs the analysis on a finished scan (r->ok). x must be released with
// extended_free. paths may be null (the paths as the image holds them).
void extended_analyse(const scan_result *r, ext_result *x, const ext_path_map *paths = nullptr);
void extended_free(ext_result *x);
// While the scan's pass still reads the file (r holds the matches and the
// tally, not yet the versions or the findings): works out what the
// analysis and its review take from the names alone, kept in ex for
// extended_analyse and extended_review to take when they ask the same.
// rules: the set scanned with.
void extended_prepare(const scan_result *r, struct ext_scan *ex, const struct rule_set &rules);

// The findings of a finished scan (r.found) with the extended analysis in
// them: its components, evidence, versions and unattributed groups. False
// when the scan has no findings. Throws std::bad_alloc when memory runs out.
// With review non-null, also fills it as extended_review does.
bool extended_findings(const scan_result &r, scan_findings *out, const ext_path_map *paths = nullptr,
                       review_findings *review = nullptr, const fingerprint_rule *rules = nullptr,
                       int32_t n_rules = 0);
// The same from an analysis already run on r (extended_analyse).
bool extended_findings_of(const scan_result &r, const ext_result &x, scan_findings *out);
// The review (identify/review.h) of what the analysis leaves open: near
// misses among the rules it did not find, conflicts of the components it
// gives no version, the groups left once compilation units claimed their
// symbols. rules: the table the scan used (null: the built-in one).
// Returns 0, or -1 when memory ran out.
int extended_review(const scan_result *r, const ext_result *x, review_findings *out,
                    const fingerprint_rule *rules = nullptr, int32_t n_rules = 0);
// The findings' evidence kind and confidence of one observation.
evidence_method extended_method(int32_t ev_method);
double extended_method_confidence(int32_t ev_method, int32_t strong);

// Confidence of a finding from its points (symbol score and extended
// weights), on the scale of fingerprint_confidence.
double extended_confidence_of(const ext_finding *f);

// The finding of a match's component, or null.
const ext_finding *extended_finding_of(const ext_result *x, const fingerprint_rule *rule);
// Where in the file offset lies: "section+0xOFF" or "offset 0xOFF"; for an
// image read from a file without symbols, where in that image
// (scan_input_place).
void extended_place(const scan_result *r, uint64_t offset, char *out, size_t cap);
