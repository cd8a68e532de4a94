// SPDX 2.3 writer. Identifiers are SPDXRef-firmware and SPDXRef-component-N;
// the namespace carries the document's UUID, which derives from the image.
#include "report/spdx2.h"

#include <cinttypes>
#include <cstring>

#include "report/json_writer.h"
#include "report/sbom_model.h"
#include "report/product.h"
#include "report/sbom.h"

// Writes one entry of a checksums array as an anonymous object, so the caller must already have
// opened that array.
static void checksum(json_writer *w, const char *alg, const char *value) {
    jw_object(w, nullptr);
    jw_string(w, "algorithm", alg);
    jw_string(w, "checksumValue", value);
    jw_end_object(w);
}

// Writes one entry of externalRefs. When comment is null the comment key is left out entirely
// rather than written empty.
static void external_ref(json_writer *w, const char *category, const char *type, const char *locator,
                         const char *comment) {
    jw_object(w, nullptr);
    jw_string(w, "referenceCategory", category);
    jw_string(w, "referenceType", type);
    jw_string(w, "referenceLocator", locator);
    if (comment) jw_string(w, "comment", comment);
    jw_end_object(w);
}

// Every annotation uses the document's own stamp as its date and the "Tool: ..." creator string as
// its annotator, so all annotations in one document share one date.
static void annotation(json_writer *w, const sbom_document &d, const char *tool, const std::string &text) {
    jw_object(w, nullptr);
    jw_string(w, "annotationDate", d.stamp);
    jw_string(w, "annotationType", "OTHER");
    jw_string(w, "annotator", tool);
    jw_string(w, "comment", text.c_str());
    jw_end_object(w);
}

static void write_component(json_writer *w, const sbom_document &d, const sbom_item &it, const char *tool) {
    const component &c = *it.c;
    const std::string &version = c.version();
    char text[512];
    const std::string id = "SPDXRef-" + it.ref;

    jw_object(w, nullptr);
    jw_string(w, "SPDXID", id.c_str());
    jw_string(w, "name", c.name.c_str());
    if (!version.empty()) jw_string(w, "versionInfo", version.c_str());
    // The temporary std::string built for the "Organization: " form lives until the end of this
    // full expression, so its c_str() is still valid while jw_string uses it.
    jw_string(w, "supplier", c.supplier.empty() ? "NOASSERTION" : ("Organization: " + c.supplier).c_str());
    jw_string(w, "downloadLocation", "NOASSERTION");
    if (!it.supplier_url.empty()) jw_string(w, "homepage", it.supplier_url.c_str());
    // jw_raw writes false as a bare JSON boolean; jw_string would quote it.
    jw_raw(w, "filesAnalyzed", "false");
    jw_string(w, "primaryPackagePurpose", "LIBRARY");
    jw_string(w, "licenseConcluded", "NOASSERTION");
    // A licence found for the component is declared. With none, licenseDeclared falls back to
    // NOASSERTION and licenseComments carries it.no_licence instead.
    jw_string(w, "licenseDeclared", it.licence ? it.licence->expression : "NOASSERTION");
    if (it.licence) {
        // snprintf cuts the text at 511 bytes, so a very long source is shortened rather than
        // written past text.
        snprintf(text, sizeof text, "declared licence from: %s", it.licence->source);
        jw_string(w, "licenseComments", text);
    } else {
        jw_string(w, "licenseComments", it.no_licence);
    }
    jw_string(w, "copyrightText", "NOASSERTION");
    // The array is opened only when at least one of the three identifiers exists, so no empty
    // externalRefs is written. Both CPEs go under SECURITY and the purl under PACKAGE-MANAGER.
    if (!it.cpe.empty() || !it.cpe_alias.empty() || !it.purl.empty()) {
        jw_array(w, "externalRefs");
        if (!it.cpe.empty()) external_ref(w, "SECURITY", "cpe23Type", it.cpe.c_str(), nullptr);
        if (!it.cpe_alias.empty())
            external_ref(w, "SECURITY", "cpe23Type", it.cpe_alias.c_str(),
                         "another name the NVD files some of this component's vulnerabilities under");
        if (!it.purl.empty()) external_ref(w, "PACKAGE-MANAGER", "purl", it.purl.c_str(), nullptr);
        jw_end_array(w);
    }
    // What the scan saw: the score and confidence here, each piece of
    // evidence and each version candidate as an annotation.
    snprintf(text, sizeof text, "identified from the image's symbol names: score %d/%d, confidence %s%s%s", c.score,
             c.total, it.confidence.c_str(), it.no_cpe ? "; no CPE: " : "", it.no_cpe ? it.no_cpe : "");
    jw_string(w, "comment", text);
    // Identity lines come first, then version notes, one annotation each. With neither, the
    // annotations key is omitted.
    if (!it.identity.empty() || !it.version_notes.empty()) {
        jw_array(w, "annotations");
        for (const std::string &line : it.identity) annotation(w, d, tool, line);
        for (const std::string &line : it.version_notes) annotation(w, d, tool, line);
        jw_end_array(w);
    }
    jw_end_object(w);
}

static void relationship(json_writer *w, const char *from, const char *type, const char *to) {
    jw_object(w, nullptr);
    jw_string(w, "spdxElementId", from);
    jw_string(w, "relationshipType", type);
    jw_string(w, "relatedSpdxElement", to);
    jw_end_object(w);
}

// Writes the top-level object in this order: the header and creationInfo, documentDescribes, the
// packages array (the firmware package first, then each component), hasExtractedLicensingInfos
// when an item needs it, and relationships. d.subject must be non-null, and the result is always
// 0.
int sbom_write_spdx23(FILE *out, const sbom_document &d) {
    const subject_facts &s = *d.subject;
    const char *name = s.name.c_str();
    char tool[64], text[512];
    // This tool string is both the first creator and the annotator of every annotation.
    snprintf(tool, sizeof tool, "Tool: %s-%s", SBOM_TOOL_NAME, SBOM_TOOL_VERSION);

    json_writer w;
    jw_init(&w, out);
    jw_object(&w, nullptr);
    jw_string(&w, "spdxVersion", "SPDX-2.3");
    jw_string(&w, "dataLicense", "CC0-1.0");
    jw_string(&w, "SPDXID", "SPDXRef-DOCUMENT");
    jw_string(&w, "name", name);
    // The namespace is made from d.uuid alone, so equal uuids give equal namespaces.
    snprintf(text, sizeof text, "https://spdx.org/spdxdocs/kestrum-%s", d.uuid);
    jw_string(&w, "documentNamespace", text);
    jw_object(&w, "creationInfo");
    jw_string(&w, "created", d.stamp);
    jw_array(&w, "creators");
    jw_string(&w, nullptr, tool);
    if (d.author) {
        // An author flagged as an email address is written as a Person, and any other author as an
        // Organization.
        if (d.author_is_email)
            snprintf(text, sizeof text, "Person: %s (%s)", d.author, d.author);
        else
            snprintf(text, sizeof text, "Organization: %s", d.author);
        jw_string(&w, nullptr, text);
    }
    jw_end_array(&w);
    // Only the wording differs: without an author, the comment first says that none was given.
    jw_string(&w, "comment",
              d.author ? "Components were identified by symbol fingerprinting of the compiled image; components "
                         "absent from the tool's database are not listed."
                       : "No SBOM author was given (kestrum-cli --sbom-author). Components were identified by "
                         "symbol fingerprinting of the compiled image; components absent from the tool's "
                         "database are not listed.");
    jw_end_object(&w);
    jw_array(&w, "documentDescribes");
    jw_string(&w, nullptr, "SPDXRef-firmware");
    jw_end_array(&w);

    jw_array(&w, "packages");
    jw_object(&w, nullptr);
    jw_string(&w, "SPDXID", "SPDXRef-firmware");
    // The product, where the command line named it: its name and version,
    // and its manufacturer as the package's supplier.
    const report_product *p = d.product;
    // A product name, where one is given, names the firmware package; otherwise the subject's name
    // does. packageFileName below always keeps the subject's name.
    const char *product_name = p ? report_product_text(p->name) : nullptr;
    jw_string(&w, "name", product_name ? product_name : name);
    if (p && report_product_text(p->version)) jw_string(&w, "versionInfo", p->version);
    if (p && report_product_text(p->manufacturer))
        jw_string(&w, "supplier", (std::string("Organization: ") + p->manufacturer).c_str());
    if (p && report_product_text(p->manufacturer_url)) jw_string(&w, "homepage", p->manufacturer_url);
    jw_string(&w, "packageFileName", name);
    jw_string(&w, "downloadLocation", "NOASSERTION");
    jw_raw(&w, "filesAnalyzed", "false");
    jw_string(&w, "primaryPackagePurpose", "FIRMWARE");
    jw_array(&w, "checksums");
    // SHA256 is always written; SHA512 only when it is non-empty.
    checksum(&w, "SHA256", d.sha256.c_str());
    if (!d.sha512.empty()) checksum(&w, "SHA512", d.sha512.c_str());
    jw_end_array(&w);
    jw_string(&w, "licenseConcluded", "NOASSERTION");
    jw_string(&w, "licenseDeclared", "NOASSERTION");
    jw_string(&w, "copyrightText", "NOASSERTION");
    snprintf(text, sizeof text,
             "ELF image, %s, %" PRIu64 " bytes; %" PRIu64 " symbols scanned, %" PRIu64
             " attributed to no component. The list of contained packages may be incomplete.",
             s.architecture.c_str(), s.file_size, s.symbols_scanned, s.symbols_unattributed);
    const std::string input = sbom_input_comment(s);
    // The scan summary in text is used only when sbom_input_comment returns an empty string.
    jw_string(&w, "comment", input.empty() ? text : input.c_str());
    // The review: questions for a reviewer, never packages.
    if (!d.review.empty()) {
        jw_array(&w, "annotations");
        for (const auto &r : d.review) annotation(&w, d, tool, r.first + ": " + r.second);
        jw_end_array(&w);
    }
    jw_end_object(&w);
    // The components follow the firmware object inside the same packages array, which is why the
    // firmware object is closed first.
    for (const sbom_item &it : d.items) write_component(&w, d, it, tool);
    jw_end_array(&w);

    // A LicenseRef- needs its text in the document; kestrum has only the
    // licence's name and where the text is published.
    bool any_ref = false;
    // Each item whose licence has a ref_name gets one extracted-licensing entry, unless an earlier
    // item's licence has the same expression. The inner loop checks only items before k, so the
    // first occurrence wins. Example: expressions A, B, A write entries for A and B only.
    for (size_t k = 0; k < d.items.size(); k++) {
        const licence_span *l = d.items[k].licence;
        if (!l || !l->ref_name) continue;
        bool seen = false;
        for (size_t j = 0; j < k; j++)
            seen = seen || (d.items[j].licence && strcmp(d.items[j].licence->expression, l->expression) == 0);
        if (seen) continue;
        // The array is opened at the first entry needed, so a document without such licences has
        // no hasExtractedLicensingInfos key. any_ref also decides whether the array is closed
        // below.
        if (!any_ref) jw_array(&w, "hasExtractedLicensingInfos");
        any_ref = true;
        jw_object(&w, nullptr);
        jw_string(&w, "licenseId", l->expression);
        jw_string(&w, "name", l->ref_name);
        snprintf(text, sizeof text, "%s. The full text is published at the source: %s", l->ref_name, l->source);
        jw_string(&w, "extractedText", text);
        jw_end_object(&w);
    }
    if (any_ref) jw_end_array(&w);

    jw_array(&w, "relationships");
    // DESCRIBES comes first, then one CONTAINS per component, in the same order as the packages.
    relationship(&w, "SPDXRef-DOCUMENT", "DESCRIBES", "SPDXRef-firmware");
    for (const sbom_item &it : d.items) relationship(&w, "SPDXRef-firmware", "CONTAINS", ("SPDXRef-" + it.ref).c_str());
    jw_end_array(&w);
    jw_end_object(&w);
    jw_finish(&w);
    return 0;
}

status sbom_write_spdx23_scan(FILE *out, const scan_result &r, const write_request &req) {
    // Passes r, req, the format label and sbom_write_spdx23 on to sbom_write_scan and returns its
    // status.
    return sbom_write_scan(out, r, req, "spdx-2.3", sbom_write_spdx23);
}
