// Self-contained HTML report of one finished scan, for people.
#pragma once
#include <cstdint>
#include <cstdio>
#include "identify/coverage.h"
#include "identify/fingerprint.h"
#include "report/sbom.h"

// Writes the whole page. Neither flushes nor closes out.
void report_write_html(FILE *out, const report_subject *subject, const component_match *matches,
                       int32_t count, const symbol_group *groups, int32_t group_count);
// The page in two parts, so that a further section can stand between them:
// report_write_html is the one, then the other.
void report_write_html_findings(FILE *out, const report_subject *subject, const component_match *matches,
                                int32_t count, const symbol_group *groups, int32_t group_count);
void report_write_html_closing(FILE *out);
// Writes text escaped for HTML, as every text of the page is.
void report_html_text(FILE *out, const char *text);
