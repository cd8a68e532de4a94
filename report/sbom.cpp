// CycloneDX 1.6 writer: fixed pieces of text and escaped values, printed in
// one fixed order. The layout is part of the output's contract, so the
// pieces below are byte-exact.
#include "report/sbom.h"
#include "report/text_buffer.h"

#include <cinttypes>
#include <cstring>
#include <new>
#include <string>

#include "core/findings.h"

#include "elf/elf_parser.h"
#include "identify/rules_json.h"
#include "report/review_report.h"
#include "report/sbom_model.h"
#include "report/timestamp.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "kestrum_version.h"

// A component of the document, made whole before it is written: it is a
// hundred or so pieces, and one write of them costs less than a hundred.
struct doc_text : text_buffer {
    using text_buffer::add;
    void add(const std::string &t) { s += t; }
    void str(const char *t) {
        json_str_to([this](const char *b, size_t n) { s.append(b, n); }, t);
    }
    void member(const char *indent, const char *key, const char *value) {
        s += indent;
        s += '"';
        s += key;
        s += "\": ";
        str(value);
    }
};

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// A version-4, RFC 4122-variant UUID built from the file's digest, so the
// same image always gets the same serial number.
static void serial_number(const char *sha, char out[37]) {
    char d[33];
    size_t n = strnlen(sha, 32);
    memset(d, '0', 32);  // a short digest must not leave bytes unset
    memcpy(d, sha, n);
    d[32] = '\0';
    d[12] = '4';
    d[16] = "89ab"[hex_value(d[16]) % 4];
    snprintf(out, 37, "%.8s-%.4s-%.4s-%.4s-%.12s", d, d + 8, d + 12, d + 16, d + 20);
}

static void member(FILE *out, const char *indent, const char *key, const char *value) {
    fputs(indent, out);
    fprintf(out, "\"%s\": ", key);
    json_str(out, value);
}

static void write_component(FILE *out, const component &c, int32_t k, const loaded_rules *rules, doc_text *doc) {
    const std::string &version = c.version();
    const bool has_version = !version.empty();
    char conf[32], piece_conf[32];
    report_fixed2(c.confidence, conf);
    char text[224];
    doc_text &d = *doc;
    d.s.clear();

    d.lit("    {\n");
    d.lit("      \"type\": \"library\",\n");
    d.lit("      \"bom-ref\": \"component-");
    d.add_int(k);
    d.lit("\",\n");
    d.member("      ", "name", c.name.c_str());
    d.lit(",\n");
    if (has_version) {
        d.member("      ", "version", version.c_str());
        d.lit(",\n");
    }
    if (!c.supplier.empty()) {
        d.lit("      \"supplier\": { ");
        d.member("", "name", c.supplier.c_str());
        d.lit(" },\n");
    }
    if (!c.purl.empty()) {
        if (has_version)
            snprintf(text, 192, "%s@%s", c.purl.c_str(), version.c_str());
        else
            snprintf(text, 192, "%s", c.purl.c_str());
        d.member("      ", "purl", text);
        d.lit(",\n");
    }
    const char *origin = rules_origin(rules, c.rule_index);
    const char *license = rules_license(rules, c.rule_index);
    if (license) {
        d.lit("      \"licenses\": [ { ");
        d.member("", "expression", license);
        d.lit(" } ],\n");
    }
    d.lit("      \"evidence\": {\n        \"identity\": [\n          {\n");
    d.lit("            \"field\": \"name\",\n");
    d.lit("            \"confidence\": ");
    d.add(conf);
    d.lit(",\n");
    d.lit("            \"methods\": [\n");
    const size_t listed =
        c.evidence.size() < (size_t)FINDINGS_LISTED_EVIDENCE ? c.evidence.size() : (size_t)FINDINGS_LISTED_EVIDENCE;
    for (size_t i = 0; i < listed; i++) {
        const evidence_item &e = c.evidence[i];
        // A piece without a confidence of its own speaks with the component's.
        const char *confidence = conf;
        if (e.confidence > 0) {
            report_fixed2(e.confidence, piece_conf);
            confidence = piece_conf;
        }
        // Symbol evidence, all of it without --extended, is written in
        // place; the other kinds take the shared wording.
        if (e.method == EVIDENCE_SYMBOL_EXACT)
            snprintf(text, 192, "symbol: %s", e.text.c_str());
        else if (e.method == EVIDENCE_SYMBOL_PREFIX)
            snprintf(text, 192, "at least %d symbols with prefix: %s", e.min_count ? e.min_count : 1, e.text.c_str());
        else
            snprintf(text, 192, "%s", sbom_evidence_text(e).c_str());
        d.lit("              { \"technique\": \"");
        d.add(sbom_evidence_technique(e.method));
        d.lit("\", \"confidence\": ");
        d.add(confidence);
        d.lit(", ");
        d.member("", "value", text);
        d.add(i + 1 < listed ? " },\n" : " }\n");
    }
    d.lit("            ]\n          }");
    if (has_version) {
        // The version reported is the first candidate; the document states
        // it with its source.
        const version_candidate &v = c.versions[0];
        report_fixed2(v.confidence, piece_conf);
        d.lit(",\n          {\n");
        d.lit("            \"field\": \"version\",\n");
        d.lit("            \"confidence\": ");
        d.add(piece_conf);
        d.lit(",\n");
        d.member("            ", "concludedValue", version.c_str());
        d.lit(",");
        d.lit("\n            \"methods\": [\n");
        d.lit("              { \"technique\": \"");
        d.add(sbom_evidence_technique(v.source));
        d.lit("\", \"confidence\": ");
        d.add(piece_conf);
        d.lit(", ");
        snprintf(text, sizeof text, "%s: %s", findings_method_name(v.source), v.source_text.c_str());
        d.member("", "value", text);
        d.lit(" }\n            ]\n          }");
    }
    d.lit("\n        ]\n      },\n");
    d.lit("      \"properties\": [\n");
    d.lit("        { \"name\": \"kestrum:match-score\", \"value\": \"");
    d.add_int(c.score);
    d.lit("/");
    d.add_int(c.total);
    d.lit("\" },\n");
    d.lit("        { \"name\": \"kestrum:version-determined\", \"value\": \"");
    d.add(has_version ? "true" : "false");
    d.lit("\" }");
    d.add(origin ? "," : "");
    d.lit("\n");
    if (origin) {
        d.lit("        { \"name\": \"kestrum:rule-file\", \"value\": ");
        d.str(origin);
        d.lit(" }\n");
    }
    d.lit("      ]\n");
    fwrite(d.s.data(), 1, d.s.size(), out);
}

// The organisation that makes the product: the described component's
// manufacturer (CycloneDX 1.6; metadata.manufacturer is whoever made the
// BOM). Written only when a name or a web address was given.
static void write_manufacturer(FILE *out, const char *indent, const report_product *p, const char *after) {
    const char *name = report_product_text(p->manufacturer);
    const char *url = report_product_text(p->manufacturer_url);
    if (!name && !url) return;
    fprintf(out, "%s\"manufacturer\": { ", indent);
    if (name) member(out, "", "name", name);
    if (name && url) fputs(", ", out);
    if (url) {
        fputs("\"url\": [ ", out);
        json_str(out, url);
        fputs(" ]", out);
    }
    fputs(" }", out);
    fputs(after, out);
}

report_additions report_additions_of(const report_subject *subject) {
    report_additions a;
    a.rules = subject->rules;
    a.product = subject->product;
    a.review = subject->review;
    a.absence = subject->absence;
    return a;
}

scan_findings report_findings_of(const report_subject *subject, const component_match *matches, int32_t count,
                                 const symbol_group *groups, int32_t group_count) {
    scan_findings f;
    subject_facts &s = f.subject;
    s.path = subject->path;
    s.file_size = subject->file_size;
    s.machine = subject->machine;
    s.architecture = elf_machine_name(subject->machine);
    s.hashes.push_back(file_hash{"SHA-256", subject->sha256_hex});
    if (subject->image_sha256) s.image_hashes.push_back(file_hash{"SHA-256", subject->image_sha256});
    if (subject->read_as) s.read_as = subject->read_as;
    s.symbols_scanned = subject->symbols_scanned;
    s.symbols_unattributed = subject->symbols_unattributed;
    s.has_symbol_table = subject->symbols_scanned > 0;
    const rule_set *set = subject->rules ? &subject->rules->set : nullptr;
    f.components.reserve(count > 0 ? (size_t)count : 0);
    for (int32_t i = 0; i < count; i++) {
        const component_match &m = matches[i];
        // A match names its rule's position in the set it was matched
        // from; with rule files that is the set the subject names.
        const int32_t index = set && m.rule_index >= 0 && m.rule_index < set->count &&
                                      &set->table[m.rule_index] == m.rule
                                  ? m.rule_index
                                  : -1;
        f.components.emplace_back();
        component &c = f.components.back();
        findings_fill_component(&c, m, index);
        findings_add_match_version(&c, m);
        if (!c.versions.empty()) f.versioned++;
    }
    for (int32_t g = 0; g < group_count; g++) f.groups.push_back(unattributed_group{groups[g].name, groups[g].count});
    f.group_total = group_count;
    return f;
}

int sbom_write_cyclonedx(FILE *out, const report_subject *subject, const component_match *matches,
                         int32_t count) {
    try {
        const scan_findings f = report_findings_of(subject, matches, count, nullptr, 0);
        return sbom_write_cyclonedx_findings(out, f, report_additions_of(subject));
    } catch (const std::bad_alloc &) {
        return 0;  // nothing written: no memory for the findings
    }
}

int sbom_write_cyclonedx_findings(FILE *out, const scan_findings &f, const report_additions &add) {
    const subject_facts &subject = f.subject;
    // The file is named by the last part of the name the scan took from the
    // whole path (the path itself is cut at 1,024 bytes).
    const char *file = report_base_name(subject.name.empty() ? subject.path.c_str() : subject.name.c_str());
    char serial[37];
    char stamp[32];
    serial_number(findings_sha256(f), serial);
    report_timestamp("%Y-%m-%dT%H:%M:%SZ", stamp, sizeof stamp);

    fputs("{\n", out);
    fputs("  \"bomFormat\": \"CycloneDX\",\n", out);
    fputs("  \"specVersion\": \"1.6\",\n", out);
    fprintf(out, "  \"serialNumber\": \"urn:uuid:%s\",\n", serial);
    fputs("  \"version\": 1,\n", out);
    fputs("  \"metadata\": {\n", out);
    fprintf(out, "    \"timestamp\": \"%s\",\n", stamp);
    fputs("    \"tools\": {\n      \"components\": [\n        {\n", out);
    fputs("          \"type\": \"application\",\n", out);
    fputs("          \"name\": \"kestrum\",\n", out);
    fprintf(out, "          \"version\": \"%s\"\n", KESTRUM_VERSION);
    fputs("        }\n      ]\n    },\n", out);
    const report_product *product = report_product_given(add.product) ? add.product : nullptr;
    fputs("    \"component\": {\n", out);
    fputs("      \"type\": \"firmware\",\n", out);
    fputs("      \"bom-ref\": \"firmware-under-analysis\",\n", out);
    const char *product_name = product ? report_product_text(product->name) : nullptr;
    member(out, "      ", "name", product_name ? product_name : file);
    fputs(",\n", out);
    if (product && report_product_text(product->version)) {
        member(out, "      ", "version", product->version);
        fputs(",\n", out);
    }
    if (product) write_manufacturer(out, "      ", product, ",\n");
    fputs("      \"hashes\": [\n        { \"alg\": \"SHA-256\", ", out);
    member(out, "", "content", findings_sha256(f));
    fputs(" }\n      ],\n", out);
    fputs("      \"properties\": [\n", out);
    if (product_name) {
        // The product's name took the file's place: the file name stays known.
        fputs("        { \"name\": \"kestrum:file-name\", \"value\": ", out);
        json_str(out, file);
        fputs(" },\n", out);
    }
    fprintf(out, "        { \"name\": \"kestrum:file-size\",    \"value\": \"%" PRIu64 "\" },\n",
            subject.file_size);
    fputs("        { \"name\": \"kestrum:architecture\", \"value\": ", out);
    json_str(out, subject.architecture.c_str());
    fputs(" },\n", out);
    fprintf(out, "        { \"name\": \"kestrum:symbols-scanned\", \"value\": \"%" PRIu64 "\" },\n",
            subject.symbols_scanned);
    fprintf(out, "        { \"name\": \"kestrum:symbols-unattributed\", \"value\": \"%" PRIu64 "\" },\n",
            subject.symbols_unattributed);
    fputs("        { \"name\": \"kestrum:detection-complete\", \"value\": \"false\" },\n", out);
    fputs("        { \"name\": \"kestrum:detection-method\", \"value\": \"symbol fingerprinting of a compiled "
          "image; components absent from the tool's database are not reported\" }",
          out);
    if (add.review) {
        fputs(",\n", out);
        review_report_properties(out, add.review, "        ");
    } else {
        fputs("\n", out);
    }
    fputs("      ]\n", out);
    fputs("    }\n  },\n", out);
    fputs("  \"components\": [\n", out);
    const int32_t count = (int32_t)f.components.size();
    if (count < 1) {
        fputs("  ]\n}\n", out);
        return 0;
    }
    doc_text doc;
    for (int32_t k = 1; k <= count; k++) {
        write_component(out, f.components[(size_t)(k - 1)], k, add.rules, &doc);
        fputs(k < count ? "    },\n" : "    }\n", out);
    }
    fputs("  ]\n}\n", out);
    return 0;
}
