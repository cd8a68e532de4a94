// SPDX 2.3 JSON: the image as the package the document describes, each
// component a package it contains.
#pragma once
#include <cstdio>

#include "report/sbom_model.h"

struct scan_result;
struct write_request;

// Writes the whole document; returns 0. Neither flushes nor closes out.
int sbom_write_spdx23(FILE *out, const sbom_document &d);

// The row writer of the table of output formats.
status sbom_write_spdx23_scan(FILE *out, const scan_result &r, const write_request &req);
