// SPDX 3.0.1 JSON-LD (Core, Software and SimpleLicensing profiles): the image
// as the root package of an analysed SBOM, each component a package it contains.
#pragma once
#include <cstdio>

#include "report/sbom_model.h"

struct scan_result;
struct write_request;

// Writes the whole document; returns 0. Neither flushes nor closes out.
int sbom_write_spdx3(FILE *out, const sbom_document &d);

// The row writer of the table of output formats.
status sbom_write_spdx3_scan(FILE *out, const scan_result &r, const write_request &req);
