/*
 * Writes the extended CycloneDX 1.6 JSON document for an sbom_document through json_writer calls,
 * where every jw_object or jw_array is closed by a matching end call, so the nesting follows the
 * order of the calls alone. sbom_write_cyclonedx_ext writes the header, then metadata with the
 * firmware component, then one library entry per sbom_item through write_component, then
 * dependencies and compositions. Each item's ref is the key that ties its component entry to those
 * last two sections, and FIRMWARE_REF plays the same part for the image.
 * sbom_write_cyclonedx_ext_scan hands this writer to sbom_write_scan under the name "cyclonedx".
 */
#include "report/cyclonedx_ext.h"

#include <cinttypes>
#include <cstring>

#include "core/scan_input.h"
#include "report/json_writer.h"
#include "report/product.h"
#include "report/sbom.h"

// The firmware's bom-ref, named again in dependencies and in both compositions; every use must be
// the same text or the references no longer meet.
static const char FIRMWARE_REF[] = "firmware-under-analysis";

// One name/value entry of a properties array, so the caller must already have opened that array;
// the null key makes it an array element.
static void property(json_writer *w, const char *name, const char *value) {
    jw_object(w, nullptr);
    jw_string(w, "name", name);
    jw_string(w, "value", value);
    jw_end_object(w);
}

// One entry of a hashes array, under CycloneDX's alg and content keys.
static void hash(json_writer *w, const char *alg, const char *value) {
    jw_object(w, nullptr);
    jw_string(w, "alg", alg);
    jw_string(w, "content", value);
    jw_end_object(w);
}

// The BSI's classification of a file: a linked library shares the image's
// file, so both say the same.
static void bsi_file_properties(json_writer *w, const char *file_name) {
    property(w, "bsi:component:filename", file_name);
    property(w, "bsi:component:executable", "executable");
    property(w, "bsi:component:archive", "no archive");
    property(w, "bsi:component:structured", "structured");
}

// Optional fields are written only when their text is non-empty. text is scratch space for the
// offset and the score, and d is read only for the image's file name.
static void write_component(json_writer *w, const sbom_document &d, const sbom_item &it) {
    const component &c = *it.c;
    // An empty version means none was determined: then the version field and its evidence are left
    // out, and version-determined is written as "false".
    const std::string &version = c.version();
    char text[512];

    jw_object(w, nullptr);
    jw_string(w, "type", "library");
    jw_string(w, "bom-ref", it.ref.c_str());
    jw_string(w, "name", c.name.c_str());
    if (!version.empty()) jw_string(w, "version", version.c_str());
    if (!c.supplier.empty() || !it.supplier_url.empty()) {
        jw_object(w, "supplier");
        if (!c.supplier.empty()) jw_string(w, "name", c.supplier.c_str());
        if (!it.supplier_url.empty()) {
            jw_array(w, "url");
            jw_string(w, nullptr, it.supplier_url.c_str());
            jw_end_array(w);
        }
        jw_end_object(w);
    }
    // The BSI's "component creator": the maker's site. The rule's supplier
    // is the maker for every built-in component.
    if (!it.supplier_url.empty()) {
        jw_object(w, "manufacturer");
        if (!c.supplier.empty()) jw_string(w, "name", c.supplier.c_str());
        jw_array(w, "url");
        jw_string(w, nullptr, it.supplier_url.c_str());
        jw_end_array(w);
        jw_end_object(w);
    }
    if (it.licence) {
        jw_array(w, "licenses");
        jw_object(w, nullptr);
        jw_string(w, "expression", it.licence->expression);
        jw_string(w, "acknowledgement", "declared");
        jw_end_object(w);
        jw_end_array(w);
    }
    if (!it.cpe.empty()) jw_string(w, "cpe", it.cpe.c_str());
    if (!it.purl.empty()) jw_string(w, "purl", it.purl.c_str());
    if (!it.supplier_url.empty()) {
        jw_array(w, "externalReferences");
        jw_object(w, nullptr);
        jw_string(w, "type", "website");
        jw_string(w, "url", it.supplier_url.c_str());
        jw_end_object(w);
        jw_end_array(w);
    }

    jw_object(w, "evidence");
    jw_array(w, "identity");
    jw_object(w, nullptr);
    jw_string(w, "field", "name");
    // jw_raw writes the confidence unquoted, so it.confidence must already be JSON number text
    // such as "0.60".
    jw_raw(w, "confidence", it.confidence.c_str());
    jw_array(w, "methods");
    // identity, identity_technique and identity_confidence are read by the same index, so the
    // other two must be at least as long as identity.
    for (size_t k = 0; k < it.identity.size(); k++) {
        jw_object(w, nullptr);
        jw_string(w, "technique", it.identity_technique[k]);
        jw_raw(w, "confidence", it.identity_confidence[k].c_str());
        jw_string(w, "value", it.identity[k].c_str());
        jw_end_object(w);
    }
    jw_end_array(w);
    jw_end_object(w);
    if (!version.empty()) {
        jw_object(w, nullptr);
        jw_string(w, "field", "version");
        // The field's confidence is the first method's confidence, or 0.60 when there is none.
        jw_raw(w, "confidence", it.version_confidence.empty() ? "0.60" : it.version_confidence[0].c_str());
        jw_string(w, "concludedValue", version.c_str());
        jw_array(w, "methods");
        // version_notes, version_technique and version_confidence are read by the same index k.
        for (size_t k = 0; k < it.version_notes.size(); k++) {
            jw_object(w, nullptr);
            jw_string(w, "technique", it.version_technique[k]);
            jw_raw(w, "confidence", it.version_confidence[k].c_str());
            jw_string(w, "value", it.version_notes[k].c_str());
            jw_end_object(w);
        }
        jw_end_array(w);
        jw_end_object(w);
    }
    // The NVD files some of the component's vulnerabilities under a former
    // vendor's name: the second CPE stands where CycloneDX keeps concluded
    // identities.
    if (!it.cpe_alias.empty()) {
        jw_object(w, nullptr);
        jw_string(w, "field", "cpe");
        jw_raw(w, "confidence", it.confidence.c_str());
        jw_string(w, "concludedValue", it.cpe_alias.c_str());
        jw_array(w, "methods");
        jw_object(w, nullptr);
        jw_string(w, "technique", "other");
        jw_raw(w, "confidence", it.confidence.c_str());
        jw_string(w, "value", "another name the NVD files some of this component's vulnerabilities under");
        jw_end_object(w);
        jw_end_array(w);
        jw_end_object(w);
    }
    // Closes the identity array; occurrences below are a sibling inside evidence.
    jw_end_array(w);
    // Where the extended evidence lies: a section and file offset, or a
    // symbol (a version function, a compilation unit).
    bool any = false;
    // A signature match or an item with no location gives no occurrence. The array is opened at
    // the first occurrence, so a component without located evidence has no empty occurrences
    // array.
    for (const evidence_item &e : c.evidence) {
        if (e.sig || e.where.kind == LOCATION_NONE) continue;
        if (!any) jw_array(w, "occurrences");
        any = true;
        jw_object(w, nullptr);
        if (e.where.kind == LOCATION_CONTENT) {
            jw_string(w, "location", e.where.section.empty() ? "file" : e.where.section.c_str());
            // The offset is written as a bare number: offset 4096 becomes "offset": 4096.
            snprintf(text, sizeof text, "%" PRIu64, e.where.offset);
            jw_raw(w, "offset", text);
        } else {
            jw_string(w, "location", "symbol table");
            jw_string(w, "symbol", e.where.symbol.c_str());
        }
        jw_string(w, "additionalContext", sbom_evidence_text(e).c_str());
        jw_end_object(w);
    }
    // Closed only if it was opened; the next line closes evidence.
    if (any) jw_end_array(w);
    jw_end_object(w);

    jw_array(w, "properties");
    // For example, score 7 of total 9 gives "7/9". It is written further down, which works because
    // the attributed-locals count uses its own buffer n and leaves text untouched.
    snprintf(text, sizeof text, "%d/%d", c.score, c.total);
    if (!c.found_by.empty()) property(w, "kestrum:found-by", c.found_by.c_str());
    if (!c.version_note.empty()) property(w, "kestrum:version-note", c.version_note.c_str());
    if (c.attributed_locals) {
        char n[32];
        snprintf(n, sizeof n, "%" PRIu64, c.attributed_locals);
        property(w, "kestrum:attributed-locals", n);
    }
    property(w, "kestrum:match-score", text);
    property(w, "kestrum:version-determined", version.empty() ? "false" : "true");
    // The property is written whenever the CPE is missing, with no_cpe's reason or an empty value
    // when there is none.
    if (it.cpe.empty()) property(w, "kestrum:cpe-omitted", it.no_cpe ? it.no_cpe : "");
    // Exactly one of licence-source and licence-unknown is written for each component.
    if (it.licence)
        property(w, "kestrum:licence-source", it.licence->source);
    else
        property(w, "kestrum:licence-unknown", it.no_licence ? it.no_licence : "");
    // The library lives inside the image, so the BSI file properties name the image's file.
    bsi_file_properties(w, d.subject->name.c_str());
    property(w, "kestrum:deployable-form",
             "linked into the firmware image; it has no file or hash of its own (see the image's hashes)");
    jw_end_array(w);
    jw_end_object(w);
}

// Writes the top-level sections in CycloneDX order and always returns 0; write errors are left to
// the caller, who checks the stream.
int sbom_write_cyclonedx_ext(FILE *out, const sbom_document &d) {
    const subject_facts &s = *d.subject;
    const char *name = s.name.c_str();
    char text[512];

    json_writer w;
    jw_init(&w, out);
    jw_object(&w, nullptr);
    jw_string(&w, "bomFormat", "CycloneDX");
    jw_string(&w, "specVersion", "1.6");
    // The serial number is d.uuid in urn:uuid: form.
    snprintf(text, sizeof text, "urn:uuid:%s", d.uuid);
    jw_string(&w, "serialNumber", text);
    jw_raw(&w, "version", "1");

    jw_object(&w, "metadata");
    jw_string(&w, "timestamp", d.stamp);
    jw_array(&w, "lifecycles");
    jw_object(&w, nullptr);
    jw_string(&w, "phase", "post-build");
    jw_end_object(&w);
    jw_end_array(&w);
    jw_object(&w, "tools");
    jw_array(&w, "components");
    jw_object(&w, nullptr);
    jw_string(&w, "type", "application");
    jw_string(&w, "name", SBOM_TOOL_NAME);
    jw_string(&w, "version", SBOM_TOOL_VERSION);
    jw_end_object(&w);
    jw_end_array(&w);
    jw_end_object(&w);
    // CycloneDX 1.6 names the organisation that created the BOM in
    // metadata.manufacturer.
    if (d.author) {
        jw_object(&w, "manufacturer");
        jw_string(&w, "name", d.author);
        if (d.author_is_email) {
            jw_array(&w, "contact");
            jw_object(&w, nullptr);
            jw_string(&w, "email", d.author);
            jw_end_object(&w);
            jw_end_array(&w);
        } else {
            jw_array(&w, "url");
            jw_string(&w, nullptr, d.author);
            jw_end_array(&w);
        }
        jw_end_object(&w);
    }

    jw_object(&w, "component");
    jw_string(&w, "type", "firmware");
    jw_string(&w, "bom-ref", FIRMWARE_REF);
    // The product, where the command line named it: the component the BOM
    // describes is the product, made by its manufacturer.
    const report_product *p = d.product;
    // A null from report_product_text counts as no product name, and the image's file name is used
    // instead.
    const char *product_name = p ? report_product_text(p->name) : nullptr;
    jw_string(&w, "name", product_name ? product_name : name);
    if (p && report_product_text(p->version)) jw_string(&w, "version", p->version);
    if (p && (report_product_text(p->manufacturer) || report_product_text(p->manufacturer_url))) {
        jw_object(&w, "manufacturer");
        if (report_product_text(p->manufacturer)) jw_string(&w, "name", p->manufacturer);
        if (report_product_text(p->manufacturer_url)) {
            jw_array(&w, "url");
            jw_string(&w, nullptr, p->manufacturer_url);
            jw_end_array(&w);
        }
        jw_end_object(&w);
    }
    jw_array(&w, "hashes");
    // SHA-256 is always written; SHA-512 only when it was computed, that is when it is non-empty.
    hash(&w, "SHA-256", d.sha256.c_str());
    if (!d.sha512.empty()) hash(&w, "SHA-512", d.sha512.c_str());
    jw_end_array(&w);
    jw_array(&w, "properties");
    // Written only when the product name replaced the file name, so that the file's name still
    // appears somewhere in the document.
    if (product_name) property(&w, "kestrum:file-name", name);
    snprintf(text, sizeof text, "%" PRIu64, s.file_size);
    property(&w, "kestrum:file-size", text);
    property(&w, "kestrum:architecture", s.architecture.c_str());
    snprintf(text, sizeof text, "%" PRIu64, s.symbols_scanned);
    property(&w, "kestrum:symbols-scanned", text);
    snprintf(text, sizeof text, "%" PRIu64, s.symbols_unattributed);
    property(&w, "kestrum:symbols-unattributed", text);
    // Always "false": fingerprinting reports only components found in the tool's database.
    property(&w, "kestrum:detection-complete", "false");
    // --extended: what was read, and the image inside a container.
    if (!s.read_as.empty()) property(&w, "kestrum:input", s.read_as.c_str());
    for (const file_hash &h : s.image_hashes)
        property(&w, h.algorithm == "SHA-256" ? "kestrum:image-sha256" : "kestrum:image-hash", h.hex.c_str());
    // The absence note is written for every input kind other than INPUT_ELF.
    if (s.kind != INPUT_ELF) property(&w, "kestrum:absence", SCAN_INPUT_ABSENCE);
    property(&w, "kestrum:detection-method",
             "symbol fingerprinting of a compiled image; components absent from the tool's database are not "
             "reported");
    if (s.extended_analysis)
        property(&w, "kestrum:extended-analysis",
                 "version strings, version symbols and functions, documented records, source folders, source "
                 "paths and compilation units read from the image");
    bsi_file_properties(&w, name);
    // The review: questions for a reviewer, never components.
    for (const auto &r : d.review) property(&w, r.first.c_str(), r.second.c_str());
    jw_end_array(&w);
    jw_end_object(&w);
    // Without an author, metadata has no manufacturer. This note goes into metadata's own
    // properties array after the component has been closed.
    if (!d.author) {
        jw_array(&w, "properties");
        property(&w, "kestrum:sbom-author", "none given (kestrum-cli --sbom-author)");
        jw_end_array(&w);
    }
    // Closes metadata.
    jw_end_object(&w);

    jw_array(&w, "components");
    for (const sbom_item &it : d.items) write_component(&w, d, it);
    jw_end_array(&w);

    jw_array(&w, "dependencies");
    jw_object(&w, nullptr);
    jw_string(&w, "ref", FIRMWARE_REF);
    jw_array(&w, "dependsOn");
    // The firmware depends on every item, listed in the same order as the components.
    for (const sbom_item &it : d.items) jw_string(&w, nullptr, it.ref.c_str());
    jw_end_array(&w);
    jw_end_object(&w);
    jw_end_array(&w);

    // The image holds the components found and perhaps others the database
    // does not know; what each component depends on was not looked at.
    jw_array(&w, "compositions");
    jw_object(&w, nullptr);
    jw_string(&w, "aggregate", "incomplete");
    jw_array(&w, "assemblies");
    jw_string(&w, nullptr, FIRMWARE_REF);
    jw_end_array(&w);
    jw_array(&w, "dependencies");
    jw_string(&w, nullptr, FIRMWARE_REF);
    jw_end_array(&w);
    jw_end_object(&w);
    // With no items there is no second composition, rather than one with an empty dependencies
    // list.
    if (!d.items.empty()) {
        jw_object(&w, nullptr);
        jw_string(&w, "aggregate", "unknown");
        jw_array(&w, "dependencies");
        for (const sbom_item &it : d.items) jw_string(&w, nullptr, it.ref.c_str());
        jw_end_array(&w);
        jw_end_object(&w);
    }
    jw_end_array(&w);

    jw_end_object(&w);
    jw_finish(&w);
    return 0;
}

status sbom_write_cyclonedx_ext_scan(FILE *out, const scan_result &r, const write_request &req) {
    // The status comes from sbom_write_scan, which builds the sbom_document and calls this file's
    // writer.
    return sbom_write_scan(out, r, req, "cyclonedx", sbom_write_cyclonedx_ext);
}
