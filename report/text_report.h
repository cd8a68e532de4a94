// Plain-text report sections for a console: the detected components and
// the symbols no component claims.
#pragma once
#include <cstdint>
#include <cstdio>
#include "elf/elf_parser.h"
#include "identify/coverage.h"
#include "identify/fingerprint.h"

struct scan_findings;

// The detected-components section of a scan's findings: each component
// with the first FINDINGS_LISTED_EVIDENCE of its evidence and its version.
void text_report_components(FILE *out, const scan_findings &f);
// The unattributed section of the findings, at most max groups; nothing
// when no name is unattributed.
void text_report_groups(FILE *out, const scan_findings &f, int32_t max);

// The same sections from match records; they print what the findings of
// those matches would.
void fingerprint_report_to(FILE *out, const component_match *matches, int32_t count, const symtab *syms);
// The same for a scan against n_rules rules (built-in and rule files).
void fingerprint_report_rules_to(FILE *out, const component_match *matches, int32_t count, const symtab *syms,
                                 int32_t n_rules);
void fingerprint_report(const component_match *matches, int32_t count, const symtab *syms);
// Lists at most max groups of two or more symbols. Note: the stream comes last.
void coverage_report(const symtab *syms, const component_match *matches, int32_t count, int32_t max, FILE *out);
// The same section from a tally already made: unattributed of n_syms names
// in all_groups groups, the largest k of at most max (coverage_families).
void coverage_report_groups(FILE *out, uint64_t unattributed, uint64_t n_syms, uint64_t all_groups,
                            const symbol_group *groups, int32_t k, int32_t max);
