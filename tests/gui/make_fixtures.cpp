// Fixture tool for the window tests.
//   make_fixtures DIR          writes DIR/rich.elf (five components at three
//                              confidence levels, two versions, six groups)
//                              and DIR/not-firmware.bin, and prints what a
//                              scan of rich.elf finds
//   make_fixtures sbom ELF OUT writes the CycloneDX document of ELF to OUT
//                              straight from the writer, as a reference
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/scan.h"
#include "elf_builder.h"
#include "report/sbom.h"

static int rule_index(const char *name) {
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++)
        if (strcmp(FINGERPRINT_DB[i].name, name) == 0) return i;
    return -1;
}

// Names that satisfy the rule's signatures in order until the score reaches
// `target` (or all of them when target is 0).
static void add_component(std::vector<std::string> &names, const char *rule_name, int target) {
    int idx = rule_index(rule_name);
    if (idx < 0) {
        fprintf(stderr, "make_fixtures: no rule %s\n", rule_name);
        return;
    }
    const fingerprint_rule &r = FINGERPRINT_DB[idx];
    int score = 0;
    for (int32_t s = 0; s < r.n_sigs; s++) {
        if (target && score >= target) break;
        const fingerprint_sig &sig = r.sigs[s];
        if (sig.kind == SIG_EXACT) {
            names.push_back(sig.pattern);
        } else {
            int n = sig.min_count > 0 ? sig.min_count : 1;
            for (int k = 0; k < n; k++) names.push_back(std::string(sig.pattern) + "Fixture" + char('A' + k));
        }
        score += sig.weight;
    }
}

static bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

static int make_all(const std::string &dir) {
    std::vector<std::string> names;
    add_component(names, "FreeRTOS", 0);
    add_component(names, "lwIP", FINGERPRINT_DB[rule_index("lwIP")].threshold * 3 / 2);
    add_component(names, "Mbed TLS", FINGERPRINT_DB[rule_index("Mbed TLS")].threshold);
    add_component(names, "cJSON", 0);
    add_component(names, "FatFs", FINGERPRINT_DB[rule_index("FatFs")].threshold * 3 / 2);
    const struct {
        const char *key;
        int count;
    } groups[] = {{"app_", 14}, {"sensor_", 9}, {"motor_", 6}, {"ui_", 4}, {"cfg_", 3}, {"log_", 2}};
    for (const auto &g : groups)
        for (int k = 0; k < g.count; k++) names.push_back(std::string(g.key) + "step" + std::to_string(k));
    names.push_back("loop");
    names.push_back("Sensors");

    ElfBuilder b;
    b.add_string("/home/dev/fw/lib/FreeRTOS-Kernel-V10.4.6/tasks.c");
    b.add_string("/home/dev/fw/lib/lwip-2.1.3/src/core/tcp.c");
    b.add_symbols(names);
    std::string rich = dir + "/rich.elf";
    std::vector<uint8_t> raw = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'e', 'l', 'f'};
    raw.resize(256, 0x5A);
    if (!write_bytes(rich, b.build()) || !write_bytes(dir + "/not-firmware.bin", raw)) {
        fprintf(stderr, "make_fixtures: cannot write into %s\n", dir.c_str());
        return 1;
    }

    static scan_result r;
    scan_file(rich.c_str(), &r);
    printf("ok %d, %d components, %d groups, %zu symbols, %zu unattributed\n", r.ok, r.match_count,
           r.group_count, (size_t)r.syms.count, (size_t)r.unattributed);
    for (int32_t i = 0; i < r.match_count; i++)
        printf("  %-12s %-10s confidence %.3f\n", r.matches[i].rule->name, r.matches[i].version,
               fingerprint_confidence(&r.matches[i]));
    scan_free(&r);
    return 0;
}

static int reference_sbom(const char *elf, const char *out) {
    static scan_result r;
    scan_file(elf, &r);
    if (r.ok != 1) {
        fprintf(stderr, "make_fixtures: %s: %s\n", elf, r.error);
        return 1;
    }
    report_subject s = {r.path, r.sha256, r.file_size, r.machine, r.syms.count, r.unattributed};
    FILE *f = fopen(out, "wb");
    if (!f) return 1;
    sbom_write_cyclonedx(f, &s, r.matches, r.match_count);
    int failed = ferror(f) != 0;
    failed |= fclose(f) != 0;
    scan_free(&r);
    return failed;
}

int main(int argc, char **argv) {
    if (argc == 2) return make_all(argv[1]);
    if (argc == 4 && strcmp(argv[1], "sbom") == 0) return reference_sbom(argv[2], argv[3]);
    fprintf(stderr, "usage: make_fixtures DIR | make_fixtures sbom ELF OUT\n");
    return 2;
}
