// Self-contained HTML report of one finished scan, for people.
#pragma once
#include <cstdint>
#include <cstdio>
#include "identify/coverage.h"
#include "identify/fingerprint.h"
#include "report/sbom.h"

struct scan_findings;

// The page of a scan's findings: what report_write_html writes for the same
// facts. Neither flushes nor closes out.
void report_html_page(FILE *out, const scan_findings &f, const report_additions &add);
// Its first part, up to the closing (report_write_html_closing).
void report_html_page_findings(FILE *out, const scan_findings &f, const report_additions &add);

// Writes the whole page. Neither flushes nor closes out.
void report_write_html(FILE *out, const report_subject *subject, const component_match *matches,
                       int32_t count, const symbol_group *groups, int32_t group_count);
// The page in two parts, so that a further section can stand between them:
// report_write_html is the one, then the other.
void report_write_html_findings(FILE *out, const report_subject *subject, const component_match *matches,
                                int32_t count, const symbol_group *groups, int32_t group_count);
void report_write_html_closing(FILE *out);
