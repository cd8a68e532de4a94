// version_probe with the input as the image and the hints of several rules,
// and the one-pass recovery of every rule's version against its plain
// definition (one probe per rule):
// short and long hints, hints that are prefixes of one another, the "v"
// that may follow a hint. The input is probed in place, without the zero
// byte that loaded images carry, so any read past its end is caught.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "core/work_meter.h"
#include "evidence/readers.h"
#include "identify/fingerprint.h"
#include "identify/version.h"

namespace {

const char *const RULES[] = {"FreeRTOS", "lwIP", "Mbed TLS", "FatFs", "ESP-IDF", "zlib", "nanopb", "MAVLink"};
const fingerprint_rule *g_rules[sizeof RULES / sizeof RULES[0]];
const char *g_all[96];
int32_t g_n_all;
component_match g_fast[64], g_plain[64];
const char *g_names[64];  // the components' names, for the evidence sinks

// The bound on the walk's counted steps (core/work_meter.h) per byte: each
// byte is fed to the hint automaton once and looked at once around a
// separator, and each hint that ends before a digit costs 32 (the version
// read after it); the derivation (at most about 45) is in fuzz_scan.cpp.
const uint64_t WORK_PER_BYTE = 64;
const uint64_t WORK_FIXED = 4096;

// The same bound on the extended evidence's walk of the bytes: each byte
// is looked at once by each cursor (the run of a version, the printable run
// before ".c" and after a folder form, the first folder, the strong
// folders), a version run's forms are found in at most 30 trie steps, each
// form read costs 32, a form's file part at most the 200 bytes of its path,
// and each ".c" at most one step per source path of the database; no
// position can have all of these at once. The seeds walk-* (each reach,
// the benchmarks' dense units) and crafted-* measure at most 7 per byte.
const uint64_t WALK_WORK_PER_BYTE = 64;

void check(bool cond) {
    if (!cond) abort();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What an accepted version looks like: digit runs joined by single dots,
// at least one dot, at most 31 characters; the source text is printable.
void check_outputs(int32_t found, const char version[32], const char source[160]) {
    check(memchr(version, '\0', 32) != nullptr && memchr(source, '\0', 160) != nullptr);
    if (!found) {
        check(version[0] == '\0' && source[0] == '\0');
        return;
    }
    size_t n = strlen(version);
    check(n >= 3 && n <= 31 && is_digit(version[0]) && is_digit(version[n - 1]));
    bool dot = false;
    for (size_t i = 0; i < n; i++) {
        check(is_digit(version[i]) || (version[i] == '.' && is_digit(version[i + 1])));
        dot |= version[i] == '.';
    }
    check(dot);
    size_t m = strlen(source);
    check(m >= 1 && m <= 159);
    for (size_t i = 0; i < m; i++) check(source[i] >= 0x20 && source[i] <= 0x7E);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (size_t i = 0; i < sizeof RULES / sizeof RULES[0]; i++) {
        for (int32_t r = 0; r < FINGERPRINT_DB_COUNT; r++)
            if (strcmp(FINGERPRINT_DB[r].name, RULES[i]) == 0) g_rules[i] = &FINGERPRINT_DB[r];
        if (!g_rules[i]) abort();  // the database no longer has this rule
        for (int32_t h = 0; h < g_rules[i]->n_version_hints && g_n_all < 96; h++)
            g_all[g_n_all++] = g_rules[i]->version_hints[h];
    }
    if (FINGERPRINT_DB_COUNT > 64) abort();
    for (int32_t r = 0; r < FINGERPRINT_DB_COUNT; r++) g_names[r] = FINGERPRINT_DB[r].name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    elf_file img{const_cast<uint8_t *>(data), size};
    const size_t n_rules = sizeof g_rules / sizeof g_rules[0];
    char version[n_rules][32], source[160];
    int32_t found[n_rules];
    for (size_t i = 0; i < n_rules; i++) {
        memset(version[i], 'x', sizeof version[i]);
        memset(source, 'x', sizeof source);
        found[i] = version_probe(&img, g_rules[i]->version_hints, g_rules[i]->n_version_hints, version[i], source);
        check(found[i] == 0 || found[i] == 1);
        check_outputs(found[i], version[i], source);
    }
    // All hints at once. A find there means no two hints disagreed, so every
    // single rule found that same version or nothing, and one of them found it.
    char all[32];
    int32_t any = version_probe(&img, g_all, g_n_all, all, source);
    check_outputs(any, all, source);
    // The one-pass recovery over every rule with hints agrees exactly with
    // one probe per rule.
    int32_t n = 0;
    for (int32_t r = 0; r < FINGERPRINT_DB_COUNT; r++) {
        memset(&g_fast[n], 0, sizeof g_fast[n]);
        g_fast[n++].rule = &FINGERPRINT_DB[r];
    }
    memcpy(g_plain, g_fast, sizeof(component_match) * (size_t)n);
    // The one pass with every rule's hints: its counted steps
    // (core/work_meter.h) grow with the input's length, not faster.
    g_work_units = 0;
    fingerprint_resolve_versions(&img, g_fast, n);
    if (getenv("KESTRUM_FUZZ_SHOW_WORK"))
        fprintf(stderr, "work %llu for %zu bytes\n", (unsigned long long)g_work_units, size);
    check(g_work_units <= WORK_PER_BYTE * size + WORK_FIXED);
    fingerprint_resolve_versions_reference(&img, g_plain, n);
    for (int32_t i = 0; i < n; i++) {
        check(strcmp(g_fast[i].version, g_plain[i].version) == 0);
        check(strcmp(g_fast[i].source_path, g_plain[i].source_path) == 0);
        check_outputs(g_fast[i].version[0] != '\0', g_fast[i].version, g_fast[i].source_path);
    }
    if (any) {
        bool seen = false;
        for (size_t i = 0; i < n_rules; i++) {
            if (found[i]) check(strcmp(version[i], all) == 0);
            seen |= found[i] == 1;
        }
        check(seen);
    }
    // The extended evidence's walk of the same bytes: as wide as the CPU
    // allows, it observes exactly what the walk one byte at a time does.
    ev_sink wide, plain;
    ev_sink_init(&wide, g_names, FINGERPRINT_DB_COUNT);
    ev_sink_init(&plain, g_names, FINGERPRINT_DB_COUNT);
    const std::vector<uint64_t> none;
    ev_walk_width(2);
    g_work_units = 0;
    ev_read_bytes(&img, none, none, &wide);
    if (getenv("KESTRUM_FUZZ_SHOW_WORK"))
        fprintf(stderr, "walk work %llu for %zu bytes\n", (unsigned long long)g_work_units, size);
    check(g_work_units <= WALK_WORK_PER_BYTE * size + WORK_FIXED);
    // The plain definition: one byte at a time, every position probed from
    // scratch.
    ev_walk_width(0);
    ev_walk_reference(true);
    ev_read_bytes(&img, none, none, &plain);
    ev_walk_reference(false);
    ev_walk_width(2);
    for (int32_t c = 0; c < FINGERPRINT_DB_COUNT; c++) {
        const ev_component_state &a = wide.comps[(size_t)c], &b = plain.comps[(size_t)c];
        check(memcmp(a.count, b.count, sizeof a.count) == 0 && a.kept.size() == b.kept.size());
        for (size_t k = 0; k < a.kept.size(); k++)
            check(a.kept[k].offset == b.kept[k].offset && a.kept[k].method == b.kept[k].method &&
                  a.kept[k].strong == b.kept[k].strong &&
                  strcmp(a.kept[k].version, b.kept[k].version) == 0 && strcmp(a.kept[k].text, b.kept[k].text) == 0);
        check(a.has_version == b.has_version && a.conflict == b.conflict);
        check(a.strong_paths == b.strong_paths && a.weak_paths == b.weak_paths);
        check(strcmp(a.first_version.version, b.first_version.version) == 0 &&
              strcmp(a.first_version.text, b.first_version.text) == 0 && a.first_version.offset == b.first_version.offset);
    }
    return 0;
}
