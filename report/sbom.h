// CycloneDX 1.6 JSON bill of materials for one finished scan.
#pragma once
#include <cstdint>
#include <cstdio>
#include "identify/fingerprint.h"
#include "report/product.h"

// What both report writers say about the scanned file. The texts belong to
// the scan_result it was filled from and must outlive the call.
struct report_subject {
    const char *path;
    const char *sha256_hex;
    uint64_t file_size;
    uint16_t machine;
    uint64_t symbols_scanned;
    uint64_t symbols_unattributed;
    // With rule files: the table the components came from, so that the
    // document can say which file each user component was read from.
    const struct loaded_rules *rules = nullptr;
    // What the command line said about the product (null: nothing; the
    // documents are then exactly those of a scan without it).
    const report_product *product = nullptr;
    // kestrum-cli --extended: the review, written as properties (null: none).
    const struct review_findings *review = nullptr;
    // --extended: what was read, the SHA-256 of the image inside a container
    // and, for an image without symbol names, what a component's absence
    // means (null: none of these rows).
    const char *read_as = nullptr;
    const char *image_sha256 = nullptr;
    const char *absence = nullptr;
};

// Writes text as one JSON string, quotes included. text must not be null.
void json_str(FILE *out, const char *text);

// Writes the whole document; returns 0. Neither flushes nor closes out.
int sbom_write_cyclonedx(FILE *out, const report_subject *subject, const component_match *matches,
                         int32_t count);

// Helpers shared with the HTML writer.
// The part of path after its last '/' or '\\', or the whole path.
const char *report_base_name(const char *path);
// "%.2f" with a full stop whatever the C locale says.
void report_fixed2(double value, char out[32]);
