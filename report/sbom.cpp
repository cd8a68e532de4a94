// CycloneDX 1.6 writer: fixed pieces of text and escaped values, printed in
// one fixed order. The layout is part of the output's contract, so the
// pieces below are byte-exact.
#include "report/sbom.h"

#include <cinttypes>
#include <cstring>

#include "elf/elf_parser.h"
#include "identify/rules_json.h"
#include "report/review_report.h"
#include "report/timestamp.h"
#include "report/utf8.h"
#include "report/visible_text.h"
#include "kestrum_version.h"

// The UTF-8 in piece (len bytes, well formed) with the controls and
// bidirectional formatting characters that would act unseen where the value
// is shown (a U+202E reverses the rest of a line) written as JSON escapes:
// a reader of the document gets the same text, a person reading it sees them.
static void json_piece(FILE *out, const char *piece, size_t len) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(piece);
    size_t run = 0, i = 0;
    while (i < len) {
        const size_t n = utf8_sequence_length(p + i);
        if (n == 0 || i + n > len) break;  // cannot happen: the piece is UTF-8
        unsigned cp = p[i] & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; k++) cp = cp << 6 | (p[i + k] & 0x3F);
        if (invisible_control(cp)) {
            fwrite(piece + run, 1, i - run, out);
            fprintf(out, "\\u%04x", cp);
            run = i + n;
        }
        i += n;
    }
    fwrite(piece + run, 1, len - run, out);
}

void json_str(FILE *out, const char *text) {
    fputc('"', out);
    for (const char *p = text; *p;) {
        const unsigned char c = (unsigned char)*p;
        if (c >= 0x80) {
            char piece[UTF8_PIECE_MAX];
            size_t len = 0;
            p += utf8_piece(p, piece, &len);
            json_piece(out, piece, len);
            continue;
        }
        switch (c) {
        case '"': fputs("\\\"", out); break;
        case '\\': fputs("\\\\", out); break;
        case '\n': fputs("\\n", out); break;
        case '\r': fputs("\\r", out); break;
        case '\t': fputs("\\t", out); break;
        default:
            if (c < 0x20 || c == 0x7F)
                fprintf(out, "\\u%04x", c);
            else
                fputc(c, out);
        }
        p++;
    }
    fputc('"', out);
}

const char *report_base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    const char *back = strrchr(path, '\\');
    const char *last = slash > back ? slash : back;
    return last ? last + 1 : path;
}

void report_fixed2(double value, char out[32]) {
    char raw[32];
    snprintf(raw, sizeof raw, "%.2f", value);
    // The locale may put any text (even several bytes) between the whole
    // part and the fraction: replace whatever stands there by a full stop.
    size_t i = 0, o = 0;
    if (raw[i] == '-') out[o++] = raw[i++];
    while (raw[i] >= '0' && raw[i] <= '9') out[o++] = raw[i++];
    size_t frac = i;
    while (raw[frac] && !(raw[frac] >= '0' && raw[frac] <= '9')) frac++;
    if (frac > i && raw[frac] && o > 0) {
        out[o++] = '.';
        i = frac;
    }
    while (raw[i] && o < 31) out[o++] = raw[i++];
    out[o] = '\0';
}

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

static void write_component(FILE *out, const component_match *m, int32_t k, const loaded_rules *rules) {
    const fingerprint_rule *r = m->rule;
    const bool has_version = m->version[0] != '\0';
    char conf[32];
    report_fixed2(fingerprint_confidence(m), conf);
    char text[224];

    fputs("    {\n", out);
    fputs("      \"type\": \"library\",\n", out);
    fprintf(out, "      \"bom-ref\": \"component-%d\",\n", k);
    member(out, "      ", "name", r->name);
    fputs(",\n", out);
    if (has_version) {
        member(out, "      ", "version", m->version);
        fputs(",\n", out);
    }
    if (r->supplier) {
        fputs("      \"supplier\": { ", out);
        member(out, "", "name", r->supplier);
        fputs(" },\n", out);
    }
    if (r->purl) {
        if (has_version)
            snprintf(text, 192, "%s@%s", r->purl, m->version);
        else
            snprintf(text, 192, "%s", r->purl);
        member(out, "      ", "purl", text);
        fputs(",\n", out);
    }
    const char *origin = rules_origin(rules, r);
    const char *license = rules_license(rules, r);
    if (license) {
        fputs("      \"licenses\": [ { ", out);
        member(out, "", "expression", license);
        fputs(" } ],\n", out);
    }
    fputs("      \"evidence\": {\n        \"identity\": [\n          {\n", out);
    fputs("            \"field\": \"name\",\n", out);
    fprintf(out, "            \"confidence\": %s,\n", conf);
    fputs("            \"methods\": [\n", out);
    for (int32_t i = 0; i < m->n_evidence; i++) {
        const fingerprint_sig *s = m->evidence[i];
        if (s->kind == SIG_PREFIX)
            snprintf(text, 192, "at least %d symbols with prefix: %s", s->min_count ? s->min_count : 1,
                     s->pattern);
        else
            snprintf(text, 192, "symbol: %s", s->pattern);
        fputs("              { \"technique\": \"binary-analysis\", ", out);
        fprintf(out, "\"confidence\": %s, ", conf);
        member(out, "", "value", text);
        fputs(i + 1 < m->n_evidence ? " },\n" : " }\n", out);
    }
    fputs("            ]\n          }", out);
    if (has_version) {
        fputs(",\n          {\n", out);
        fputs("            \"field\": \"version\",\n", out);
        fputs("            \"confidence\": 0.60,\n", out);
        member(out, "            ", "concludedValue", m->version);
        fputs(",", out);
        fputs("\n            \"methods\": [\n", out);
        fputs("              { \"technique\": \"filename\", \"confidence\": 0.60, ", out);
        snprintf(text, sizeof text, "source path: %s", m->source_path);
        member(out, "", "value", text);
        fputs(" }\n            ]\n          }", out);
    }
    fputs("\n        ]\n      },\n", out);
    fputs("      \"properties\": [\n", out);
    fprintf(out, "        { \"name\": \"kestrum:match-score\", \"value\": \"%d/%d\" },\n", m->score, m->total);
    fprintf(out, "        { \"name\": \"kestrum:version-determined\", \"value\": \"%s\" }%s\n",
            has_version ? "true" : "false", origin ? "," : "");
    if (origin) {
        fputs("        { \"name\": \"kestrum:rule-file\", \"value\": ", out);
        json_str(out, origin);
        fputs(" }\n", out);
    }
    fputs("      ]\n", out);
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

int sbom_write_cyclonedx(FILE *out, const report_subject *subject, const component_match *matches,
                         int32_t count) {
    char serial[37];
    char stamp[32];
    serial_number(subject->sha256_hex, serial);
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
    const report_product *product = report_product_given(subject->product) ? subject->product : nullptr;
    fputs("    \"component\": {\n", out);
    fputs("      \"type\": \"firmware\",\n", out);
    fputs("      \"bom-ref\": \"firmware-under-analysis\",\n", out);
    const char *product_name = product ? report_product_text(product->name) : nullptr;
    member(out, "      ", "name", product_name ? product_name : report_base_name(subject->path));
    fputs(",\n", out);
    if (product && report_product_text(product->version)) {
        member(out, "      ", "version", product->version);
        fputs(",\n", out);
    }
    if (product) write_manufacturer(out, "      ", product, ",\n");
    fputs("      \"hashes\": [\n        { \"alg\": \"SHA-256\", ", out);
    member(out, "", "content", subject->sha256_hex);
    fputs(" }\n      ],\n", out);
    fputs("      \"properties\": [\n", out);
    if (product_name) {
        // The product's name took the file's place: the file name stays known.
        fputs("        { \"name\": \"kestrum:file-name\", \"value\": ", out);
        json_str(out, report_base_name(subject->path));
        fputs(" },\n", out);
    }
    fprintf(out, "        { \"name\": \"kestrum:file-size\",    \"value\": \"%" PRIu64 "\" },\n",
            subject->file_size);
    fputs("        { \"name\": \"kestrum:architecture\", \"value\": ", out);
    json_str(out, elf_machine_name(subject->machine));
    fputs(" },\n", out);
    fprintf(out, "        { \"name\": \"kestrum:symbols-scanned\", \"value\": \"%" PRIu64 "\" },\n",
            subject->symbols_scanned);
    fprintf(out, "        { \"name\": \"kestrum:symbols-unattributed\", \"value\": \"%" PRIu64 "\" },\n",
            subject->symbols_unattributed);
    fputs("        { \"name\": \"kestrum:detection-complete\", \"value\": \"false\" },\n", out);
    fputs("        { \"name\": \"kestrum:detection-method\", \"value\": \"symbol fingerprinting of a compiled "
          "image; components absent from the tool's database are not reported\" }",
          out);
    if (subject->review) {
        fputs(",\n", out);
        review_report_properties(out, subject->review, "        ");
    } else {
        fputs("\n", out);
    }
    fputs("      ]\n", out);
    fputs("    }\n  },\n", out);
    fputs("  \"components\": [\n", out);
    if (count < 1) {
        fputs("  ]\n}\n", out);
        return 0;
    }
    for (int32_t k = 1; k <= count; k++) {
        write_component(out, &matches[k - 1], k, subject->rules);
        fputs(k < count ? "    },\n" : "    }\n", out);
    }
    fputs("  ]\n}\n", out);
    return 0;
}
