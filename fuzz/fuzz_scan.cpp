// scan_memory on arbitrary bytes, then every writer on whatever it found:
// the CycloneDX document, the HTML page, the text sections and the ELF
// listings. A finding is any crash, sanitizer report or broken invariant.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/scan.h"
#include "elf/elf_parser.h"
#include "report/report.h"
#include "report/sbom.h"
#ifdef KESTRUM_TEXT_REPORT_HEADER
#include KESTRUM_TEXT_REPORT_HEADER
#endif

namespace {

FILE *g_sink;
scan_result *g_scan;

void check(bool cond) {
    if (!cond) abort();
}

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

void write_all(scan_result *r) {
    report_subject s{};
    s.path = r->path;
    s.sha256_hex = r->sha256;
    s.file_size = r->file_size;
    s.machine = r->machine;
    s.symbols_scanned = r->syms.count;
    s.symbols_unattributed = r->unattributed;
    sbom_write_cyclonedx(g_sink, &s, r->matches, r->match_count);
    report_write_html(g_sink, &s, r->matches, r->match_count, r->groups, r->group_count);
#ifdef KESTRUM_TEXT_REPORT_HEADER
    fingerprint_report_to(g_sink, r->matches, r->match_count, &r->syms);
    coverage_report(&r->syms, r->matches, r->match_count, 12, g_sink);
#endif
#ifdef KESTRUM_HAVE_ELF_LISTING
    elf_print_header_to(g_sink, &r->elf);
    elf_print_sections_to(g_sink, &r->elf);
    elf_print_symbols_to(g_sink, &r->elf);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The display name comes from e_ident's padding bytes, which nothing
    // else reads, so the writers also see hostile file names.
    char name[16] = "fw/";
    if (size >= 16) {
        memcpy(name + 3, data + 8, 8);
        name[11] = '\0';
    }
    scan_memory(data, size, name, g_scan);
    check_record(g_scan);
    if (g_scan->ok) {
        check(g_scan->elf.data != nullptr && g_scan->elf.data[g_scan->elf.size] == 0);
        write_all(g_scan);
    } else {
        check(g_scan->elf.data == nullptr);
    }
    fflush(g_sink);
    scan_free(g_scan);
    check(g_scan->elf.data == nullptr && g_scan->syms.names == nullptr);
    scan_free(g_scan);
    return 0;
}
