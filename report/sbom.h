// CycloneDX 1.6 JSON bill of materials for one finished scan.
#pragma once
#include <cstdint>
#include <cstdio>
#include "identify/fingerprint.h"
#include "report/escape.h"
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

struct scan_findings;
struct symbol_group;

// What a document shows beyond the findings: the front end's additions,
// as in report_subject.
struct report_additions {
    // The rule set scanned with, when rule files were read: a component's
    // rule_index names its rule there (its file and declared licence).
    const struct loaded_rules *rules = nullptr;
    const report_product *product = nullptr;
    const struct review_findings *review = nullptr;
    const char *absence = nullptr;  // --extended, an image without symbol names
};

// The findings of a run of match records and groups with the facts of
// subject, as the writers that take match records print them: each
// component with the evidence its match keeps, the architecture named once.
// Throws std::bad_alloc.
scan_findings report_findings_of(const report_subject *subject, const component_match *matches, int32_t count,
                                 const symbol_group *groups, int32_t group_count);
report_additions report_additions_of(const report_subject *subject);

// The CycloneDX 1.6 document of a scan's findings: what
// sbom_write_cyclonedx writes for the same facts. Returns 0.
int sbom_write_cyclonedx_findings(FILE *out, const scan_findings &f, const report_additions &add);


// Writes the whole document; returns 0. Neither flushes nor closes out.
int sbom_write_cyclonedx(FILE *out, const report_subject *subject, const component_match *matches,
                         int32_t count);

