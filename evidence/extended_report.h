// The outputs of the extended analysis: the text report's sections and the
// HTML page, each with every finding's evidence (the SBOM formats print
// the same through the findings, extended_findings),
// the source of each version and, for a component only this analysis
// found, why.
#pragma once
#include <cstdio>
#include "core/scan.h"
#include "evidence/extended.h"
#include "report/sbom.h"

// Confidence of a finding from its points (symbols and extended weights),
// on the scale of fingerprint_confidence.
double extended_confidence(const ext_finding *f);

// The input section that opens the text report: the file, what was read
// (subject->read_as), the hashes of the file and of the image inside it;
// with verbose, the segments of an image read from a file without symbols.
void extended_write_subject(FILE *out, const report_subject *subject, const scan_result *r, int verbose);
// The detected-components section and, when unknown is set, the
// unattributed symbols that remain once compilation units claimed theirs.
void extended_write_text(FILE *out, const scan_result *r, const ext_result *x, int unknown);
void extended_write_html(FILE *out, const report_subject *subject, const scan_result *r, const ext_result *x);
// The subject the extended documents describe: the scan's, with the
// unattributed count after compilation units claimed their symbols.
report_subject extended_subject(const scan_result *r, const ext_result *x);
