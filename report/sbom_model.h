// What the SBOM formats beyond the specified CycloneDX document share: the
// scan's findings joined with the component facts (CPE, licence, supplier
// site), the image's digests, the time, the author and the identifiers
// derived from the image. Each writer renders this record; new facts (the
// product, further evidence kinds) are added here once for every format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/findings.h"
#include "core/status.h"
#include "identify/component_facts.h"

struct scan_result;
struct write_request;

struct sbom_options {
    int extended;            // --extended
    const char *author;      // --sbom-author: a URL or an e-mail address, or null
    const char *sha512_hex;  // of the image, or null when unknown
};

struct sbom_item {
    const component *c;
    const component_facts *facts;  // null for a rule the table does not know
    std::string ref;               // "component-N", N from 1 in findings order
    std::string purl;              // "" when the rule has none
    std::string cpe;               // "" when none is written; no_cpe says why
    std::string cpe_alias;         // another dictionary name, or ""
    const char *no_cpe = nullptr;
    const licence_span *licence = nullptr;  // null when unknown; no_licence says why
    const char *no_licence = nullptr;
    std::string supplier_url;  // "" when unknown
    std::string confidence;    // "%.2f", full stop in every locale
    // What the scan saw, one line each: the identity evidence, then every
    // version candidate (the first is the version reported).
    std::vector<std::string> identity;
    std::vector<std::string> version_notes;
    // Beside each identity line and version note: the CycloneDX technique
    // and its confidence ("%.2f").
    std::vector<const char *> identity_technique, version_technique;
    std::vector<std::string> identity_confidence, version_confidence;
};

struct sbom_document {
    const subject_facts *subject = nullptr;
    std::string sha256, sha512;  // sha512 "" when unknown
    const char *author = nullptr;  // null when none was given
    int author_is_email = 0;
    int extended = 0;
    char stamp[32] = "";  // UTC, ISO 8601 with Z
    char uuid[37] = "";   // version-4 form, from the image's SHA-256, the kind and the options
    std::vector<sbom_item> items;
    // kestrum-cli: what the command line says about the product (null:
    // nothing), and the --extended review as name and text pairs.
    const struct report_product *product = nullptr;
    std::vector<std::pair<std::string, std::string>> review;
};

// 1 for an e-mail address (local@domain), 2 for an http(s) URL, 0 for
// anything else, including text with blanks, brackets or control characters.
int sbom_author_kind(const char *text);

// Fills d from the findings; kind ("spdx-2.3", "spdx-3.0.1", "cyclonedx")
// goes into the identifiers so two formats of one image never share one.
// Throws std::bad_alloc when memory runs out.
void sbom_model_build(sbom_document &d, const scan_findings &f, const char *kind, const sbom_options &o);

// The CycloneDX identity technique of a kind of evidence.
const char *sbom_evidence_technique(evidence_method m);

// For an image read from a file without symbol names (--extended): what
// was read, the image's SHA-256 and what a component's absence means, as
// the firmware package's comment. "" for an ELF file with symbols, whose
// comment stays as it was.
std::string sbom_input_comment(const subject_facts &s);

// The line a piece of evidence gets in every format ("symbol: xTaskCreate").
std::string sbom_evidence_text(const evidence_item &e);

// Builds the record for a finished scan (SHA-512 from the findings, else
// from the image) and hands it to writer. STATUS_OUT_OF_MEMORY when memory
// ran out: out then holds nothing or a short document (see format_writer).
status sbom_write_scan(FILE *out, const scan_result &r, const write_request &req, const char *kind,
                     int (*writer)(FILE *, const sbom_document &));

// The tool's name and version as the documents state them.
extern const char SBOM_TOOL_NAME[];
extern const char SBOM_TOOL_VERSION[];
