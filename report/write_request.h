// What a front end asks of a writer beyond the findings: the presentation
// choices of one run. Apart from the table of formats, so that a writer
// reads the request without knowing the other writers.
#pragma once
#include <cstdint>

// What the front end asks of a writer beyond the findings.
struct write_request {
    int32_t verbose;     // -v: the text report lists the ELF header and sections first
    int32_t symbols;     // -s: the text report ends with every symbol name
    int32_t no_unknown;  // --no-unknown: the text report leaves out the unattributed groups
    int32_t extended;    // --extended
    const char *sbom_author;  // --sbom-author: a URL or an e-mail address, or null
    // With rule files (--rules): the set scanned with, so that the SBOM can
    // name the file each user component came from.
    const struct loaded_rules *rules = nullptr;
    // kestrum-cli's additions; null for none, and the documents are then
    // byte for byte those without them.
    const struct report_product *product = nullptr;  // --product-name, --manufacturer, ...
    // --extended: near misses, conflicts, clean groups. The --extended
    // writers review what their analysis leaves open; this only asks for it.
    const struct review_findings *review = nullptr;
    // --extended: how the paths its analysis reads from the image are shown
    // (the front end's own rewrite of the scan's paths); null: as they are.
    const struct ext_path_map *paths = nullptr;
    // --extended: the analysis the front end ran already (so that its
    // gates judge what the report shows); review is then its review, null
    // for none. Null: the writer runs the analysis and its review itself.
    const struct ext_result *ext = nullptr;
};

// The message of a document that could not be built for want of memory
// (every writer's STATUS_OUT_OF_MEMORY).
extern const char OUTPUT_NO_MEMORY[];
