// scan_memory on arbitrary bytes, then every writer on whatever it found:
// the CycloneDX document, the HTML page, the text sections and the ELF
// listings. A finding is any crash, sanitizer report or broken invariant.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/scan.h"
#include "core/scan_input.h"
#include "core/work_meter.h"
#include "elf/elf_parser.h"
#include "elf/elf_reader.h"
#include "identify/coverage.h"
#include "identify/fingerprint.h"
#include "identify/review.h"
#include "identify/version.h"
#include "report/report.h"
#include "report/review_report.h"
#include "report/sbom.h"
#include "evidence/extended.h"
#include "evidence/extended_report.h"
#include "report/cyclonedx_ext.h"
#include "report/formats.h"
#ifdef KESTRUM_TEXT_REPORT_HEADER
#include KESTRUM_TEXT_REPORT_HEADER
#endif

namespace {

FILE *g_sink;

void check(bool cond) {
    if (!cond) abort();
}

// The bound on the counted steps (core/work_meter.h) of one scan, and of the
// writers, per byte of input. Each symbol entry takes at least 16 bytes of
// the image and costs a bounded number of steps: a few table probes (the
// keyed hash keeps clusters short; growth re-places each key about twice)
// and one clone-mark test per exact signature its name reaches, of which
// at most one per signature reads the pattern's length again: well under
// one step per byte. The version walk feeds each byte to its automaton
// once, looks at each once around a separator, and charges 32 for each
// hint that ends before a digit: at most 2 positions per digit and 2 hints
// per position (no more of the database's hints share a suffix), with the
// shortest hint ("ff") and the digit between two such digits, so at most
// 2 + 128 / 3, about 45, per byte. The corpus, the crafted images included,
// measures at most 2 (the digits image). A path whose cost per name grows
// with the number of names passes 64 per byte once an input holds a
// thousand or so names (16 bytes each), which the crafted seeds do. The
// fixed part covers the first table's probes on tiny inputs.
const uint64_t WORK_PER_BYTE = 64;
const uint64_t WORK_FIXED = 4096;
// With --extended, the walk of the bytes beside the scan's own, under the
// same bound of its own (derived in fuzz_version.cpp).
const uint64_t EXTENDED_WORK_PER_BYTE = 64;

// The review walks the names and the symbol tables again (well under a
// step per byte, the counted comparisons of its sorts a log factor of the
// names, each of 16 bytes or more), and looks for the version candidates of
// the components found without a version by one version walk for all their
// hints (the scan's walk, at most about 45 per byte, derived above), noting
// each accepted occurrence at a step per version kept for its hint (8 at
// most) and one more per new version: an occurrence takes at least 5 bytes
// and no text of the database's hints serves more than two rules, so under
// 4 per byte. The scan's own bound holds it: the corpus measures at most
// 1.5 steps per byte, the folder shape at 1 MiB 4; the dotc seed measured
// 76 when the review made a pass per hint, 0.004 now.
uint64_t review_work_per_byte() { return WORK_PER_BYTE; }

void check_review_work(size_t size) {
    static const uint64_t per_byte = review_work_per_byte();
    if (getenv("KESTRUM_FUZZ_SHOW_WORK"))
        fprintf(stderr, "review work %llu for %zu bytes\n", (unsigned long long)g_work_units, size);
    check(g_work_units <= per_byte * size + WORK_FIXED);
}

void check_work(size_t size, bool extended = false) {
    if (getenv("KESTRUM_FUZZ_SHOW_WORK"))
        fprintf(stderr, "work %llu for %zu bytes\n", (unsigned long long)g_work_units, size);
    check(g_work_units <= (WORK_PER_BYTE + (extended ? EXTENDED_WORK_PER_BYTE : 0)) * size + WORK_FIXED);
}

scan_result *g_scan;

bool terminated(const char *text, size_t cap) { return memchr(text, '\0', cap) != nullptr; }

// Every fixed text of the record must end inside its array, whatever the
// image held.
void check_record(const scan_result *r) {
    check(terminated(r->error, sizeof r->error));
    check(terminated(r->path, sizeof r->path));
    check(terminated(r->name, sizeof r->name));
    check(r->match_count >= 0 && r->match_count <= 64);
    check(r->versioned_count >= 0 && r->versioned_count <= r->match_count);
    check(r->group_count >= 0 && r->group_count <= 12);
    check(r->syms.count <= r->syms.cap);
    for (int32_t i = 0; i < r->match_count; i++) {
        const component_match &m = r->matches[i];
        check(m.rule != nullptr);
        check(m.n_evidence >= 0 && m.n_evidence <= 8);
        check(terminated(m.version, sizeof m.version));
        check(terminated(m.source_path, sizeof m.source_path));
        check((m.version[0] == '\0') == (m.source_path[0] == '\0'));
    }
    for (int32_t i = 0; i < r->group_count; i++) {
        check(terminated(r->groups[i].name, sizeof r->groups[i].name));
        check(r->groups[i].count > 0);
    }
    // Every name lies inside the image, and ends at or before its sentinel.
    const char *lo = (const char *)r->elf.data;
    for (uint64_t i = 0; i < r->syms.count; i++) {
        const char *n = r->syms.names[i];
        check(n >= lo && n < lo + r->elf.size);
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool utf8_valid(const unsigned char *p, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned c = p[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        unsigned cp = len == 1 ? c : c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; k++) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        static const unsigned least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// A small strict JSON reader: true when [p, end) is one JSON value with
// nothing but white space around it.
struct json_reader {
    const char *p, *end;
    int depth = 0;
    void ws() {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) p++;
    }
    bool lit(const char *w) {
        size_t n = strlen(w);
        if ((size_t)(end - p) < n || memcmp(p, w, n) != 0) return false;
        p += n;
        return true;
    }
    bool str() {
        if (p >= end || *p != '"') return false;
        for (p++; p < end; p++) {
            unsigned char c = (unsigned char)*p;
            if (c == '"') {
                p++;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++p >= end) return false;
                if (*p == 'u') {
                    for (int k = 0; k < 4; k++)
                        if (++p >= end || !isxdigit((unsigned char)*p)) return false;
                } else if (!strchr("\"\\/bfnrt", *p) || *p == '\0') {
                    return false;
                }
            }
        }
        return false;
    }
    bool num() {
        const char *s = p;
        if (p < end && *p == '-') p++;
        if (p >= end || !isdigit((unsigned char)*p)) return false;
        if (*p == '0') p++;
        else while (p < end && isdigit((unsigned char)*p)) p++;
        if (p < end && *p == '.') {
            p++;
            if (p >= end || !isdigit((unsigned char)*p)) return false;
            while (p < end && isdigit((unsigned char)*p)) p++;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            p++;
            if (p < end && (*p == '+' || *p == '-')) p++;
            if (p >= end || !isdigit((unsigned char)*p)) return false;
            while (p < end && isdigit((unsigned char)*p)) p++;
        }
        return p > s;
    }
    bool value() {
        if (++depth > 64) return false;
        ws();
        bool ok;
        if (p >= end) ok = false;
        else if (*p == '{') ok = members('}', true);
        else if (*p == '[') ok = members(']', false);
        else if (*p == '"') ok = str();
        else if (*p == 't') ok = lit("true");
        else if (*p == 'f') ok = lit("false");
        else if (*p == 'n') ok = lit("null");
        else ok = num();
        depth--;
        ws();
        return ok;
    }
    bool members(char close, bool object) {
        p++;
        ws();
        if (p < end && *p == close) {
            p++;
            return true;
        }
        for (;;) {
            if (object) {
                ws();
                if (!str()) return false;
                ws();
                if (p >= end || *p++ != ':') return false;
            }
            if (!value()) return false;
            if (p < end && *p == ',') {
                p++;
                continue;
            }
            if (p < end && *p == close) {
                p++;
                return true;
            }
            return false;
        }
    }
};

bool json_valid(const char *text, size_t n) {
    json_reader r{text, text + n};
    return r.value() && r.p == r.end;
}

// The fast paths of matching, version recovery and grouping must agree
// exactly with their plain definitions, which the core keeps for this.
std::vector<component_match> g_ref;
symbol_group g_ref_groups[12];

void check_against_plain_definitions(const scan_result *r) {
    int32_t n = fingerprint_scan_reference(FINGERPRINT_DB, FINGERPRINT_DB_COUNT, &r->syms, &g_ref);
    check(n == r->match_count);
    fingerprint_resolve_versions_reference(&r->elf, g_ref.data(), n);
    for (int32_t i = 0; i < n; i++) {
        const component_match &a = r->matches[i], &b = g_ref[i];
        check(a.rule == b.rule && a.score == b.score && a.total == b.total && a.n_evidence == b.n_evidence);
        for (int32_t k = 0; k < a.n_evidence; k++) check(a.evidence[k] == b.evidence[k]);
        check(strcmp(a.version, b.version) == 0 && strcmp(a.source_path, b.source_path) == 0);
    }
    memset(g_ref_groups, 0, sizeof g_ref_groups);
    uint64_t unattributed = 0;
    int32_t g = coverage_families_reference(&r->syms, r->matches, r->match_count, g_ref_groups, 12, &unattributed);
    check(g == r->group_count && unattributed == r->unattributed);
    for (int32_t i = 0; i < g; i++)
        check(g_ref_groups[i].count == r->groups[i].count && strcmp(g_ref_groups[i].name, r->groups[i].name) == 0);
}

// What write(f) writes, read back whole.
template <class Write>
std::string written(Write write) {
    char *doc = nullptr;
    size_t len = 0;
    FILE *m = open_memstream(&doc, &len);
    check(m != nullptr);
    write(m);
    check(fclose(m) == 0);
    std::string text(doc, len);
    free(doc);
    return text;
}

void write_all(scan_result *r) {
    report_subject s{};
    s.path = r->path;
    s.sha256_hex = r->sha256;
    s.file_size = r->file_size;
    s.machine = r->machine;
    s.symbols_scanned = r->syms.count;
    s.symbols_unattributed = r->unattributed;
    // The two documents declare UTF-8, and the SBOM is JSON, whatever bytes
    // the image's names and paths held.
    const std::string sbom = written([&](FILE *f) { sbom_write_cyclonedx(f, &s, r->matches, r->match_count); });
    check(utf8_valid((const unsigned char *)sbom.data(), sbom.size()));
    check(json_valid(sbom.data(), sbom.size()));
    const std::string page = written(
        [&](FILE *f) { report_write_html(f, &s, r->matches, r->match_count, r->groups, r->group_count); });
    check(utf8_valid((const unsigned char *)page.data(), page.size()) && page.find('\0') == std::string::npos);
    // --extended: every reader of the evidence on the same hostile bytes,
    // then its three documents.
    ext_result x;
    extended_analyse(r, &x);
    check(x.match_count >= 0 && x.match_count <= 64 && x.group_count >= 0 && x.group_count <= 12);
    check(x.remaining.count <= r->syms.count);
    for (int32_t i = 0; i < x.match_count; i++) {
        check(terminated(x.matches[i].version, sizeof x.matches[i].version));
        check(terminated(x.matches[i].source_path, sizeof x.matches[i].source_path));
        check((x.matches[i].version[0] == '\0') == (x.matches[i].source_path[0] == '\0'));
    }
    report_subject es = extended_subject(r, &x);
    write_request req{};
    req.extended = 1;
    const std::string ext_sbom = written([&](FILE *f) { sbom_write_cyclonedx_ext_scan(f, *r, req); });
    check(utf8_valid((const unsigned char *)ext_sbom.data(), ext_sbom.size()));
    check(json_valid(ext_sbom.data(), ext_sbom.size()));
    const std::string ext_page = written([&](FILE *f) { extended_write_html(f, &es, r, &x); });
    check(utf8_valid((const unsigned char *)ext_page.data(), ext_page.size()) &&
          ext_page.find('\0') == std::string::npos);
    extended_write_text(g_sink, r, &x, 1);
    extended_free(&x);
#ifdef KESTRUM_TEXT_REPORT_HEADER
    // The section printed from the match records reads them directly; it
    // must equal the one printed from the findings made of them.
    const std::string from_records =
        written([&](FILE *f) { fingerprint_report_to(f, r->matches, r->match_count, &r->syms); });
    if (r->found) check(written([&](FILE *f) { text_report_components(f, *r->found); }) == from_records);
    coverage_report(&r->syms, r->matches, r->match_count, 12, g_sink);
#endif
#ifdef KESTRUM_HAVE_ELF_LISTING
    // As kestrum-cli lists them: only an image read as ELF has a header and
    // tables to list (a raw or container image read with --extended has
    // neither, and its first bytes may claim any number of sections).
    if (!r->input || r->input->kind == INPUT_STRIPPED_ELF) {
        elf_print_header_to(g_sink, &r->elf);
        elf_print_sections_to(g_sink, &r->elf);
        elf_print_symbols_to(g_sink, &r->elf);
    }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A fixed timestamp keeps the documents reproducible run to run.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    g_sink = fopen("/dev/null", "wb");
    g_scan = (scan_result *)calloc(1, sizeof *g_scan);
    return 0;
}

namespace {

// The review of --extended (near misses, conflicts, the groups without file
// and linker-script names) on the same scan, and its three writers.
void review_all(const scan_result *r) {
    static review_findings *f = new review_findings;
    check(review_scan(&r->elf, &r->syms, r->matches, r->match_count, f) == 0);
    check(f->n_near_misses >= 0 && f->n_near_misses <= 64 && f->n_conflicts >= 0 && f->n_conflicts <= 64);
    for (int32_t i = 0; i < f->n_near_misses; i++) {
        check(f->near_misses[i].namespace_names <= r->syms.count);
        check(f->near_misses[i].n_hits >= 0 && f->near_misses[i].n_hits <= 8);
    }
    for (int32_t i = 0; i < f->n_conflicts; i++)
        for (int32_t k = 0; k < f->conflicts[i].n_candidates; k++) {
            check(terminated(f->conflicts[i].candidates[k].version, sizeof f->conflicts[i].candidates[k].version));
            check(terminated(f->conflicts[i].candidates[k].source, sizeof f->conflicts[i].candidates[k].source));
        }
    review_report_text(g_sink, f);
    review_report_html(g_sink, f);
    review_report_properties(g_sink, f, "  ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The display name comes from e_ident's padding bytes, which nothing
    // else reads, so the writers also see hostile file names.
    char name[16] = "fw/";
    if (size >= 16) {
        memcpy(name + 3, data + 8, 8);
        name[11] = '\0';
    }
    // The same bytes as the product reads them, then with --extended,
    // which reads 64-bit and big-endian images through the same code.
    for (int32_t extended = 0; extended <= 1; extended++) {
        scan_options opts = scan_options_default();
        opts.extended = extended;
        g_work_units = 0;
        scan_memory_with(data, size, name, opts, g_scan);
        check_work(size, extended);
        check_record(g_scan);
        if (g_scan->ok) {
            check(g_scan->elf.data != nullptr && g_scan->elf.data[g_scan->elf.size] == 0);
            check(g_scan->found != nullptr && g_scan->found->components.size() == (size_t)g_scan->match_count);
            check_against_plain_definitions(g_scan);
            g_work_units = 0;
            write_all(g_scan);
            check_work(size, extended);
            const elf_reader image = elf_reader_over(g_scan->elf.data, g_scan->elf.size);
            elf_list_header(g_sink, image);
            elf_list_sections(g_sink, image);
            elf_list_symbols(g_sink, image);
            if (extended) {
                // The review walks the symbol tables and the names again,
                // under the same bound.
                g_work_units = 0;
                review_all(g_scan);
                check_review_work(size);
            }
        } else {
            check(g_scan->elf.data == nullptr && g_scan->found == nullptr);
        }
        fflush(g_sink);
        scan_free(g_scan);
        check(g_scan->elf.data == nullptr && g_scan->syms.names == nullptr && g_scan->found == nullptr);
        scan_free(g_scan);
    }
    return 0;
}
