// kestrum-cli's policy gates (--fail-on) and the one-line summary of a scan
// (--summary): what a pipeline decides on and what its log shows.
#pragma once
#include <cstdio>
#include <vector>

struct scan_result;
struct review_findings;
struct ext_result;

struct cli_gates {
    int unversioned;            // a component without a version
    int near_miss;              // a library that almost matched (review)
    int conflict;               // a component with several versions in the image (review)
    double unattributed_above;  // percent of the symbols; below 0: no such gate
};

// Reads the --fail-on lists ("unversioned,near-miss,conflict,unattributed>30%").
// Returns 0, or 1 after writing "error: ..." to err for an unknown gate or a
// share that is not a number from 0 to 100.
int cli_gates_parse(const std::vector<const char *> &lists, cli_gates *g, FILE *err);

// Whether a gate needs the review (near misses, conflicts).
bool cli_gates_need_review(const cli_gates *g);

// Share of the scanned symbols that no component claims, in percent: the
// SBOM's symbols-unattributed over symbols-scanned (with x, those the
// extended analysis leaves unattributed).
double cli_unattributed_share(const scan_result *r, const ext_result *x = nullptr);

// Checks one scanned file; writes "gate: FILE: reason" to err for each gate
// that trips and returns how many did. review may be null when no gate needs it.
// With --extended, x is its analysis and review the review of what that
// leaves open: the gates judge the components, versions and share that the
// report shows.
int cli_gates_check(const cli_gates *g, const char *file, const scan_result *r, const review_findings *review,
                    FILE *err, const ext_result *x = nullptr);

// "FILE: N components, M versioned, P% unattributed", or "FILE: not analysed";
// with x, the figures of the extended analysis.
void cli_write_summary(FILE *f, const char *file, const scan_result *r, const ext_result *x = nullptr);
