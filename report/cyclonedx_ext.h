// CycloneDX 1.6 with --extended: the specified document's content plus CPE,
// declared licences, SHA-512 and the fields of the BSI's TR-03183-2 v2.1.0
// (see docs/bsi-tr-03183.md). The specified writer (report/sbom.h) stays
// the one used without --extended.
#pragma once
#include <cstdio>

#include "report/sbom_model.h"

struct scan_result;
struct write_request;

// Writes the whole document; returns 0. Neither flushes nor closes out.
int sbom_write_cyclonedx_ext(FILE *out, const sbom_document &d);

// The row writer of the table of output formats.
status sbom_write_cyclonedx_ext_scan(FILE *out, const scan_result &r, const write_request &req);
