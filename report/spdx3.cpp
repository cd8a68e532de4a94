// SPDX 3.0.1 writer. Every element's spdxId is the document's namespace
// (from its UUID, which derives from the image) with a fragment; one blank
// node holds the creation information all elements share. Elements are
// written in a fixed order, and every one that another names is written.
#include "report/spdx3.h"

#include <cinttypes>
#include <cstring>

#include "report/json_writer.h"
#include "report/sbom_model.h"
#include "report/product.h"
#include "report/sbom.h"

namespace {

struct ids {
    char base[96];  // the namespace, ending in '#'
};

// Joins base and fragment: a base ending in '#' followed by "firmware" gives that base with
// firmware after the '#'. snprintf cuts the result to cap - 1 bytes.
void id_of(const ids *n, const char *fragment, char *out, size_t cap) {
    snprintf(out, cap, "%s%s", n->base, fragment);
}

// Opens an element object and writes the three keys every element shares. The caller adds the rest
// and closes it with jw_end_object. Each element points to the "_:creationinfo" blank node written
// first in @graph.
void element_head(json_writer *w, const char *type, const ids *n, const char *fragment) {
    char id[160];
    id_of(n, fragment, id, sizeof id);
    jw_object(w, nullptr);
    jw_string(w, "type", type);
    jw_string(w, "spdxId", id);
    jw_string(w, "creationInfo", "_:creationinfo");
}

// Writes one id as an anonymous string, for use inside an open array.
void id_item(json_writer *w, const ids *n, const char *fragment) {
    char id[160];
    id_of(n, fragment, id, sizeof id);
    jw_string(w, nullptr, id);
}

// Writes one Hash object for a verifiedUsing array.
void hash(json_writer *w, const char *alg, const char *value) {
    jw_object(w, nullptr);
    jw_string(w, "type", "Hash");
    jw_string(w, "algorithm", alg);
    jw_string(w, "hashValue", value);
    jw_end_object(w);
}

// Writes one ExternalIdentifier object; the comment key is omitted when comment is null.
void external_id(json_writer *w, const char *type, const char *value, const char *comment) {
    jw_object(w, nullptr);
    jw_string(w, "type", "ExternalIdentifier");
    jw_string(w, "externalIdentifierType", type);
    jw_string(w, "identifier", value);
    if (comment) jw_string(w, "comment", comment);
    jw_end_object(w);
}

// True when a product was named with a manufacturer or a manufacturer URL. The fragment list, the
// firmware's suppliedBy and the Organization element all test this, so they agree on whether
// "manufacturer" exists.
bool has_manufacturer(const sbom_document &d) {
    return d.product && (report_product_text(d.product->manufacturer) || report_product_text(d.product->manufacturer_url));
}

// The fragments of every element but the document itself, in writing order.
template <typename F> void each_fragment(const sbom_document &d, F f) {
    // The order here must match the order in which elements are written below, and each condition
    // must use the writer's own test; otherwise the element lists name ids that are never written.
    f("tool-kestrum");
    f("author");
    f("sbom");
    f("firmware");
    if (has_manufacturer(d)) f("manufacturer");
    f("image-file");
    f("distribution");
    // Components are numbered from 1 (k + 1), as the writer's num is. Example: a first item with a
    // supplier, a licence, two identity lines and one version note gives its ref, supplier-1,
    // licence-1, declared-licence-1 and evidence-1-1 through evidence-1-3.
    for (size_t k = 0; k < d.items.size(); k++) {
        const sbom_item &it = d.items[k];
        const std::string n = std::to_string(k + 1);
        // These fragment strings are temporaries, so f must use them before it returns, as id_item
        // does.
        f(it.ref.c_str());
        if (!it.c->supplier.empty()) f(("supplier-" + n).c_str());
        if (it.licence) {
            f(("licence-" + n).c_str());
            f(("declared-licence-" + n).c_str());
        }
        const size_t notes = it.identity.size() + it.version_notes.size();
        for (size_t i = 1; i <= notes; i++) f(("evidence-" + n + "-" + std::to_string(i)).c_str());
    }
    // Matches the writer: the contains relationship exists only when there are items.
    if (!d.items.empty()) f("contains");
    for (size_t i = 1; i <= d.review.size(); i++) f(("review-" + std::to_string(i)).c_str());
}

}  // namespace

// Writes one JSON-LD object whose @graph holds, in order: the creation info, the tool, the author,
// the document, the Sbom, the firmware package, the optional manufacturer, the image file, the
// distribution relationship, each component with its supplier, licence and evidence elements, the
// contains relationship, and the review annotations. d.subject must be non-null, and the result is
// always 0.
int sbom_write_spdx3(FILE *out, const sbom_document &d) {
    const subject_facts &s = *d.subject;
    const char *name = s.name.c_str();
    ids n;
    // Every id is this prefix plus a fragment, so all ids are tied to d.uuid.
    snprintf(n.base, sizeof n.base, "https://spdx.org/spdxdocs/kestrum-%s#", d.uuid);
    char text[512], id[160];

    json_writer w;
    jw_init(&w, out);
    jw_object(&w, nullptr);
    jw_string(&w, "@context", "https://spdx.org/rdf/3.0.1/spdx-context.jsonld");
    jw_array(&w, "@graph");

    jw_object(&w, nullptr);
    jw_string(&w, "type", "CreationInfo");
    jw_string(&w, "@id", "_:creationinfo");
    jw_string(&w, "specVersion", "3.0.1");
    jw_string(&w, "created", d.stamp);
    jw_array(&w, "createdBy");
    id_item(&w, &n, "author");
    jw_end_array(&w);
    jw_array(&w, "createdUsing");
    id_item(&w, &n, "tool-kestrum");
    jw_end_array(&w);
    jw_end_object(&w);

    element_head(&w, "Tool", &n, "tool-kestrum");
    snprintf(text, sizeof text, "%s %s", SBOM_TOOL_NAME, SBOM_TOOL_VERSION);
    jw_string(&w, "name", text);
    jw_end_object(&w);

    // The creator of the SBOM. Without --sbom-author the document says so
    // rather than name anyone.
    element_head(&w, d.author ? (d.author_is_email ? "Person" : "Organization") : "Agent", &n, "author");
    if (d.author) {
        jw_string(&w, "name", d.author);
        jw_array(&w, "externalIdentifier");
        // An email author is identified by the type email, and any other author by urlScheme.
        external_id(&w, d.author_is_email ? "email" : "urlScheme", d.author, nullptr);
        jw_end_array(&w);
    } else {
        jw_string(&w, "name", "not given");
        jw_string(&w, "comment", "No SBOM author was given (kestrum-cli --sbom-author).");
    }
    jw_end_object(&w);

    // The document is the one element each_fragment does not yield. Its root is the Sbom, and its
    // element list names all the other elements.
    element_head(&w, "SpdxDocument", &n, "document");
    jw_string(&w, "name", name);
    jw_array(&w, "profileConformance");
    jw_string(&w, nullptr, "core");
    jw_string(&w, nullptr, "software");
    jw_string(&w, nullptr, "simpleLicensing");
    jw_end_array(&w);
    jw_array(&w, "rootElement");
    id_item(&w, &n, "sbom");
    jw_end_array(&w);
    jw_array(&w, "element");
    each_fragment(d, [&](const char *f) { id_item(&w, &n, f); });
    jw_end_array(&w);
    jw_end_object(&w);

    // The Sbom's root is the firmware package. Its element list is the document's list without the
    // Sbom itself.
    element_head(&w, "software_Sbom", &n, "sbom");
    jw_array(&w, "software_sbomType");
    jw_string(&w, nullptr, "analyzed");
    jw_end_array(&w);
    jw_array(&w, "rootElement");
    id_item(&w, &n, "firmware");
    jw_end_array(&w);
    jw_array(&w, "element");
    each_fragment(d, [&](const char *f) {
        if (strcmp(f, "sbom") != 0) id_item(&w, &n, f);
    });
    jw_end_array(&w);
    jw_end_object(&w);

    element_head(&w, "software_Package", &n, "firmware");
    // The product, where the command line named it: its name and version,
    // supplied by its manufacturer.
    const report_product *p = d.product;
    const char *product_name = p ? report_product_text(p->name) : nullptr;
    jw_string(&w, "name", product_name ? product_name : name);
    // The incompleteness of the component list is stated by the contains relationship's
    // completeness field, not in this text.
    snprintf(text, sizeof text,
             "ELF image, %s, %" PRIu64 " bytes; %" PRIu64 " symbols scanned, %" PRIu64
             " attributed to no component.",
             s.architecture.c_str(), s.file_size, s.symbols_scanned, s.symbols_unattributed);
    const std::string input = sbom_input_comment(s);
    jw_string(&w, "comment", input.empty() ? text : input.c_str());
    jw_array(&w, "verifiedUsing");
    hash(&w, "sha256", d.sha256.c_str());
    if (!d.sha512.empty()) hash(&w, "sha512", d.sha512.c_str());
    jw_end_array(&w);
    // suppliedBy points at the manufacturer Organization written just after this element, under
    // the same has_manufacturer test.
    if (has_manufacturer(d)) {
        id_of(&n, "manufacturer", id, sizeof id);
        jw_string(&w, "suppliedBy", id);
    }
    if (p && report_product_text(p->version)) jw_string(&w, "software_packageVersion", p->version);
    jw_string(&w, "software_primaryPurpose", "firmware");
    jw_end_object(&w);
    if (has_manufacturer(d)) {
        element_head(&w, "Organization", &n, "manufacturer");
        // has_manufacturer guarantees that p is non-null and that at least one of the two texts is
        // set. With only a URL, the URL serves as the name.
        jw_string(&w, "name", report_product_text(p->manufacturer) ? p->manufacturer : p->manufacturer_url);
        if (report_product_text(p->manufacturer_url)) {
            jw_array(&w, "externalRef");
            jw_object(&w, nullptr);
            jw_string(&w, "type", "ExternalRef");
            jw_string(&w, "externalRefType", "altWebPage");
            jw_array(&w, "locator");
            jw_string(&w, nullptr, p->manufacturer_url);
            jw_end_array(&w);
            jw_end_object(&w);
            jw_end_array(&w);
        }
        jw_end_object(&w);
    }

    // The file itself, the deployable form of the firmware: its name and
    // hashes, and what kind of file it is (an executable ELF image).
    element_head(&w, "software_File", &n, "image-file");
    jw_string(&w, "name", name);
    jw_array(&w, "verifiedUsing");
    hash(&w, "sha256", d.sha256.c_str());
    if (!d.sha512.empty()) hash(&w, "sha512", d.sha512.c_str());
    jw_end_array(&w);
    jw_string(&w, "software_primaryPurpose", "firmware");
    jw_array(&w, "software_additionalPurpose");
    jw_string(&w, nullptr, "executable");
    jw_end_array(&w);
    jw_end_object(&w);
    // Links the firmware package to its file; both carry the same hashes.
    element_head(&w, "Relationship", &n, "distribution");
    id_of(&n, "firmware", id, sizeof id);
    jw_string(&w, "from", id);
    jw_string(&w, "relationshipType", "hasDistributionArtifact");
    jw_array(&w, "to");
    id_item(&w, &n, "image-file");
    jw_end_array(&w);
    jw_end_object(&w);

    // For item k the fragments use num = k + 1, as each_fragment does, so the ids written here are
    // the ones the element lists name.
    for (size_t k = 0; k < d.items.size(); k++) {
        const sbom_item &it = d.items[k];
        const component &c = *it.c;
        const std::string num = std::to_string(k + 1);
        const std::string &version = c.version();
        element_head(&w, "software_Package", &n, it.ref.c_str());
        jw_string(&w, "name", c.name.c_str());
        snprintf(text, sizeof text, "identified from the image's symbol names: score %d/%d, confidence %s%s%s",
                 c.score, c.total, it.confidence.c_str(), it.no_cpe ? "; no CPE: " : "", it.no_cpe ? it.no_cpe : "");
        jw_string(&w, "comment", text);
        // suppliedBy and originatedBy both point to a per-component Organization, supplier-N,
        // written after the package. Components with the same supplier still get separate
        // Organizations.
        if (!c.supplier.empty()) {
            // The maker supplies the built-in components too: the same
            // agent is their creator (the BSI's "component creator").
            id_of(&n, ("supplier-" + num).c_str(), id, sizeof id);
            jw_string(&w, "suppliedBy", id);
            jw_array(&w, "originatedBy");
            jw_string(&w, nullptr, id);
            jw_end_array(&w);
        }
        if (!it.cpe.empty() || !it.cpe_alias.empty() || !it.purl.empty()) {
            jw_array(&w, "externalIdentifier");
            if (!it.cpe.empty()) external_id(&w, "cpe23", it.cpe.c_str(), nullptr);
            if (!it.cpe_alias.empty())
                external_id(&w, "cpe23", it.cpe_alias.c_str(),
                            "another name the NVD files some of this component's vulnerabilities under");
            if (!it.purl.empty()) external_id(&w, "packageUrl", it.purl.c_str(), nullptr);
            jw_end_array(&w);
        }
        // The purl appears twice: once as an ExternalIdentifier and once as software_packageUrl.
        if (!it.purl.empty()) jw_string(&w, "software_packageUrl", it.purl.c_str());
        if (!version.empty()) jw_string(&w, "software_packageVersion", version.c_str());
        if (!it.supplier_url.empty()) jw_string(&w, "software_homePage", it.supplier_url.c_str());
        jw_string(&w, "software_primaryPurpose", "library");
        jw_end_object(&w);

        if (!c.supplier.empty()) {
            element_head(&w, "Organization", &n, ("supplier-" + num).c_str());
            jw_string(&w, "name", c.supplier.c_str());
            if (!it.supplier_url.empty()) {
                jw_array(&w, "externalIdentifier");
                external_id(&w, "urlScheme", it.supplier_url.c_str(), nullptr);
                jw_end_array(&w);
            }
            jw_end_object(&w);
        }
        if (it.licence) {
            element_head(&w, "simplelicensing_LicenseExpression", &n, ("licence-" + num).c_str());
            jw_string(&w, "simplelicensing_licenseExpression", it.licence->expression);
            // Example: ref_name "X" and source "S" give "X; from: S". With ref_name null the text
            // is "from: S".
            snprintf(text, sizeof text, "%s%s%s", it.licence->ref_name ? it.licence->ref_name : "",
                     it.licence->ref_name ? "; from: " : "from: ", it.licence->source);
            jw_string(&w, "comment", text);
            jw_end_object(&w);
            // Each licensed component gets its own expression element, licence-N, and its own
            // relationship, even when several components share one expression.
            element_head(&w, "Relationship", &n, ("declared-licence-" + num).c_str());
            id_of(&n, it.ref.c_str(), id, sizeof id);
            jw_string(&w, "from", id);
            jw_string(&w, "relationshipType", "hasDeclaredLicense");
            jw_array(&w, "to");
            id_item(&w, &n, ("licence-" + num).c_str());
            jw_end_array(&w);
            jw_end_object(&w);
        }
        // note restarts at 0 for each component and is pre-incremented, so evidence numbers run
        // from 1, identity lines first. This matches each_fragment's count of identity lines plus
        // version_notes.
        size_t note = 0;
        auto annotate = [&](const std::string &line) {
            element_head(&w, "Annotation", &n, ("evidence-" + num + "-" + std::to_string(++note)).c_str());
            jw_string(&w, "annotationType", "other");
            id_of(&n, it.ref.c_str(), id, sizeof id);
            jw_string(&w, "subject", id);
            jw_string(&w, "statement", line.c_str());
            jw_end_object(&w);
        };
        for (const std::string &line : it.identity) annotate(line);
        for (const std::string &line : it.version_notes) annotate(line);
    }

    // The image contains what was found; the list may lack what the
    // database does not know, so the relationship says it is incomplete.
    if (!d.items.empty()) {
        // One relationship runs from the firmware to every component, in item order.
        element_head(&w, "Relationship", &n, "contains");
        id_of(&n, "firmware", id, sizeof id);
        jw_string(&w, "from", id);
        jw_string(&w, "relationshipType", "contains");
        jw_array(&w, "to");
        for (const sbom_item &it : d.items) id_item(&w, &n, it.ref.c_str());
        jw_end_array(&w);
        jw_string(&w, "completeness", "incomplete");
        jw_end_object(&w);
    }

    // The review: questions for a reviewer about the image, never packages.
    for (size_t i = 0; i < d.review.size(); i++) {
        // Review ids run from review-1 by i + 1, as in each_fragment. Each statement is "first:
        // second", and its subject is the firmware package.
        element_head(&w, "Annotation", &n, ("review-" + std::to_string(i + 1)).c_str());
        jw_string(&w, "annotationType", "review");
        id_of(&n, "firmware", id, sizeof id);
        jw_string(&w, "subject", id);
        jw_string(&w, "statement", (d.review[i].first + ": " + d.review[i].second).c_str());
        jw_end_object(&w);
    }

    // Closes @graph, then the top-level object.
    jw_end_array(&w);
    jw_end_object(&w);
    jw_finish(&w);
    return 0;
}

status sbom_write_spdx3_scan(FILE *out, const scan_result &r, const write_request &req) {
    // Passes r, req, the format label and sbom_write_spdx3 on to sbom_write_scan and returns its
    // status.
    return sbom_write_scan(out, r, req, "spdx-3.0.1", sbom_write_spdx3);
}
