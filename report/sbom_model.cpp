#include "report/sbom_model.h"

#include "report/product.h"
#include "report/review_report.h"
#include "core/scan_input.h"
#include "evidence/extended.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/scan.h"
#include "identify/rules_json.h"
#include "report/write_request.h"
#include "report/escape.h"
#include "base/sha256.h"
#include "base/sha512.h"
#include "report/timestamp.h"
#include "kestrum_version.h"

const char SBOM_TOOL_NAME[] = "kestrum";
const char SBOM_TOOL_VERSION[] = KESTRUM_VERSION;

int sbom_author_kind(const char *text) {
    if (!text || !text[0]) return 0;
    for (const char *p = text; *p; p++) {
        const unsigned char c = (unsigned char)*p;
        // The author goes into creator lines such as "Person: x (mail)":
        // blanks, controls and brackets would break their form.
        if (c <= 0x20 || c == 0x7f || c == '(' || c == ')' || c == '<' || c == '>' || c == '"') return 0;
    }
    if (strncmp(text, "https://", 8) == 0 && text[8]) return 2;
    if (strncmp(text, "http://", 7) == 0 && text[7]) return 2;
    const char *at = strchr(text, '@');
    if (at && at > text && at[1] && !strchr(at + 1, '@') && !strchr(text, ':')) return 1;
    return 0;
}

std::string sbom_evidence_text(const evidence_item &e) {
    char n[24];
    switch (e.method) {
    case EVIDENCE_SYMBOL_EXACT:
        return "symbol: " + e.text;
    case EVIDENCE_SYMBOL_PREFIX:
        snprintf(n, sizeof n, "%d", e.min_count ? e.min_count : 1);
        return std::string("at least ") + n + " symbols with prefix: " + e.text;
    case EVIDENCE_SOURCE_PATH:
        return "source path: " + e.text;
    case EVIDENCE_VERSION_STRING:
        return "version string: " + e.text;
    case EVIDENCE_RECORD:
        return "record: " + e.text;
    case EVIDENCE_SOURCE_FOLDER:
        return "source folder: " + e.text;
    case EVIDENCE_COMPILATION_UNIT:
        return "compilation unit: " + e.text;
    case EVIDENCE_USER_RULE:
        return "user rule pattern: " + e.text;
    case EVIDENCE_VERSION_SYMBOL:
        return "version symbol " + e.where.symbol + ": " + e.text;
    case EVIDENCE_LIBRARY_STRING:
        return "library string: " + e.text;
    case EVIDENCE_VERSION_FUNCTION:
        return "version function " + e.where.symbol + ": " + e.text;
    }
    return "evidence: " + e.text;
}

std::string sbom_input_comment(const subject_facts &s) {
    if (s.kind == INPUT_ELF) return "";
    std::string c = s.read_as + ", " + std::to_string(s.file_size) + " bytes of file";
    for (const file_hash &h : s.image_hashes) c += "; " + h.algorithm + " of the image inside it: " + h.hex;
    return c + ". " + SCAN_INPUT_ABSENCE;
}

const char *sbom_evidence_technique(evidence_method m) {
    switch (m) {
    case EVIDENCE_RECORD: return "manifest-analysis";
    case EVIDENCE_SOURCE_PATH:
    case EVIDENCE_SOURCE_FOLDER:
    case EVIDENCE_COMPILATION_UNIT: return "filename";
    default: return "binary-analysis";
    }
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// A version-4, RFC 4122-variant UUID from the SHA-256 of the document kind,
// the options that change the content and the image's digest.
static void derive_uuid(const char *kind, const std::string &sha256, const sbom_options &o, char out[37]) {
    const std::string seed = std::string("kestrum ") + kind + " " + sha256 + " extended=" +
                             (o.extended ? "1" : "0") + " author=" + (o.author ? o.author : "");
    char d[65];
    sha256_hex(reinterpret_cast<const uint8_t *>(seed.data()), seed.size(), d);
    d[12] = '4';
    d[16] = "89ab"[hex_value(d[16]) % 4];
    snprintf(out, 37, "%.8s-%.4s-%.4s-%.4s-%.12s", d, d + 8, d + 12, d + 16, d + 20);
}

static const char NO_VERSION[] =
    "no version was found: a CPE without one would match every vulnerability ever published for the product";
static const char NOT_WRITABLE[] = "the version found holds characters a CPE cannot carry";
static const char NOT_IN_TABLE[] = "the component has no entry in kestrum's table of CPE names";
static const char LICENCE_CHANGED[] =
    "the licence changed between versions of this component and no version was found";
static const char LICENCE_UNKNOWN[] = "kestrum's licence table has no entry for this component or version";

static std::string cpe_text(char part, const char *pair, const char *prefix, const std::string &version) {
    char out[256];
    return cpe_format(out, sizeof out, part, pair, prefix, version.c_str()) == 0 ? out : "";
}

void sbom_model_build(sbom_document &d, const scan_findings &f, const char *kind, const sbom_options &o) {
    d = sbom_document();
    d.subject = &f.subject;
    d.sha256 = findings_sha256(f);
    for (const file_hash &h : f.subject.hashes)
        if (h.algorithm == "SHA-512") d.sha512 = h.hex;
    if (d.sha512.empty() && o.sha512_hex) d.sha512 = o.sha512_hex;
    d.author = o.author && sbom_author_kind(o.author) ? o.author : nullptr;
    d.author_is_email = d.author && sbom_author_kind(d.author) == 1;
    d.extended = o.extended;
    report_timestamp("%Y-%m-%dT%H:%M:%SZ", d.stamp, sizeof d.stamp);
    derive_uuid(kind, d.sha256, o, d.uuid);
    d.items.reserve(f.components.size());
    for (size_t k = 0; k < f.components.size(); k++) {
        const component &c = f.components[k];
        const std::string &version = c.version();
        sbom_item it;
        it.c = &c;
        it.facts = component_facts_for(c.name.c_str());
        it.ref = "component-" + std::to_string(k + 1);
        if (!c.purl.empty()) it.purl = version.empty() ? c.purl : c.purl + "@" + version;
        char conf[32];
        report_fixed2(c.confidence, conf);
        it.confidence = conf;
        // Without --extended the documents list what they always have.
        size_t listed = c.evidence.size();
        if (!f.subject.extended_analysis && listed > (size_t)FINDINGS_LISTED_EVIDENCE) listed = FINDINGS_LISTED_EVIDENCE;
        for (size_t i = 0; i < listed; i++) {
            const evidence_item &e = c.evidence[i];
            it.identity.push_back(sbom_evidence_text(e));
            it.identity_technique.push_back(e.sig ? "binary-analysis" : sbom_evidence_technique(e.method));
            report_fixed2(e.confidence > 0 ? e.confidence : c.confidence, conf);
            it.identity_confidence.push_back(conf);
        }
        for (const version_candidate &v : c.versions) {
            const char *from = v.source == EVIDENCE_SOURCE_PATH ? "source path" : "evidence";
            if (f.subject.extended_analysis) {
                evidence_item e;
                e.method = v.source;
                e.text = v.source_text;
                e.where = v.where;
                it.version_notes.push_back("version " + v.version + " from " + sbom_evidence_text(e));
            } else {
                it.version_notes.push_back("version " + v.version + " from " + from + ": " + v.source_text);
            }
            it.version_technique.push_back(v.source == EVIDENCE_SOURCE_PATH ? "filename" : sbom_evidence_technique(v.source));
            report_fixed2(v.confidence, conf);
            it.version_confidence.push_back(conf);
        }

        // The table's dictionary name wins; a rule it does not know keeps
        // the database's own pair.
        const component_facts *t = it.facts;
        const char part = t ? t->cpe_part : (c.cpe.empty() ? 0 : 'a');
        const char *pair = t ? t->cpe : (c.cpe.empty() ? nullptr : c.cpe.c_str());
        const char *prefix = t ? t->cpe_version_prefix : nullptr;
        if (!pair) {
            it.no_cpe = t ? t->cpe_source : NOT_IN_TABLE;
        } else if (version.empty()) {
            it.no_cpe = NO_VERSION;
        } else if ((it.cpe = cpe_text(part, pair, prefix, version)).empty()) {
            it.no_cpe = NOT_WRITABLE;
        } else if (t && t->cpe_alias) {
            it.cpe_alias = cpe_text(t->alias_part, t->cpe_alias, prefix, version);
        }
        if (t && t->supplier_url) it.supplier_url = t->supplier_url;

        it.licence = component_licence(t, version.c_str());
        if (!it.licence) it.no_licence = t && t->n_licences > 1 && version.empty() ? LICENCE_CHANGED : LICENCE_UNKNOWN;
        d.items.push_back(std::move(it));
    }
}

status sbom_write_scan(FILE *out, const scan_result &r, const write_request &req, const char *kind,
                       int (*writer)(FILE *, const sbom_document &)) {
    if (!r.found) return status_ok();
    char sha512[129] = "";
    // An image the scan kept only in part was hashed as it was read, when
    // the front end asked for it (the findings then list it).
    if (r.elf.data && !r.partial_image) sha512_hex(r.elf.data, r.elf.size, sha512);
    const sbom_options o = {req.extended, req.sbom_author, sha512};
    return status_guard(OUTPUT_NO_MEMORY, [&] {
        // --extended: the findings with what the image states beyond its
        // symbol names (evidence/extended.h).
        // The review then asks about what the analysis left open.
        scan_findings ext;
        const scan_findings *f = r.found;
        const review_findings *review = req.review;
        std::unique_ptr<review_findings> ext_review(req.extended && req.review && !req.ext ? new review_findings : nullptr);
        const fingerprint_rule *table = req.rules ? req.rules->set.table : nullptr;
        const int32_t n_table = req.rules ? req.rules->set.count : 0;
        if (req.extended && req.ext) {
            // The front end ran the analysis and its review already.
            if (extended_findings_of(r, *req.ext, &ext)) f = &ext;
        } else if (req.extended && extended_findings(r, &ext, req.paths, ext_review.get(), table, n_table)) {
            f = &ext;
            if (ext_review) review = ext_review.get();
        }
        sbom_document d;
        sbom_model_build(d, *f, kind, o);
        // A component from a rule file (--rules) carries the licence the
        // file declared, and the file is named as its source.
        std::vector<std::string> sources;
        std::vector<licence_span> declared;
        sources.reserve(d.items.size());
        declared.reserve(d.items.size());
        for (sbom_item &it : d.items) {
            const char *licence = it.c ? rules_license(req.rules, it.c->rule_index) : nullptr;
            const char *file = it.c ? rules_origin(req.rules, it.c->rule_index) : nullptr;
            if (!licence || !file || it.licence) continue;
            sources.push_back(std::string("the rule file ") + file);
            declared.push_back(licence_span{nullptr, nullptr, licence, nullptr, sources.back().c_str()});
            it.licence = &declared.back();
            it.no_licence = nullptr;
        }
        d.product = report_product_given(req.product) ? req.product : nullptr;
        if (review) d.review = review_report_property_list(review);
        writer(out, d);
    });
}
