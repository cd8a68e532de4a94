// Micro-benchmarks of each analysis stage and each writer, run on the
// generated images. Every stage is timed on the inputs a real scan gives it:
// one scan of each image is made up front and its record lends the symbol
// list, the matches and the groups to the stage under test.
//
//   kestrum_bench [--images DIR] [--cold] [google-benchmark flags]
//
// With --cold, the caches are filled with other data before every
// iteration (outside the timing), so each stage meets its input as a scan
// does the first time, whatever the size of the image; each stage then runs
// a fixed number of iterations.
//
// DIR (default: $KESTRUM_BENCH_IMAGES, else ./images) holds image_a.elf,
// image_b.elf and optionally image_c.elf from kestrum_gen_image. Stages that
// walk the bytes report bytes per second, stages that walk the symbols
// symbols per second (items_per_second); bench/growth.sh turns both into
// time per unit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/scan.h"
#include "identify/coverage.h"
#include "identify/fingerprint.h"
#include "identify/version.h"
#include "report/formats.h"
#include "report/report.h"
#include "report/sbom.h"
#include "base/sha256.h"
#include "report/text_report.h"

namespace {

struct image {
    std::string label;  // "a", "b", "c"
    std::string path;
    std::unique_ptr<scan_result> scan{new scan_result()};
    ~image() { scan_free(scan.get()); }
};

std::vector<std::unique_ptr<image>> g_images;
FILE *g_null = nullptr;
bool g_cold = false;

// Writes every cache line of a buffer larger than the caches of this CPU,
// outside the timing, so that nothing of the previous iteration is left in
// them.
void fresh_caches(benchmark::State &st) {
    if (!g_cold) return;
    static const size_t bytes = (size_t)64 << 20;
    static unsigned char *buf = (unsigned char *)calloc(bytes, 1);
    static unsigned char round = 0;
    if (!buf) return;
    st.PauseTiming();
    round++;
    for (size_t i = 0; i < bytes; i += 64) buf[i] = round;
    benchmark::ClobberMemory();
    st.ResumeTiming();
}

// Rates only (no custom counters), so that every run has the same columns
// in the CSV output that growth.sh reads.
void per_byte(benchmark::State &st, const image &im) {
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)im.scan->file_size);
}

void per_symbol(benchmark::State &st, const image &im) {
    st.SetItemsProcessed((int64_t)st.iterations() * (int64_t)im.scan->syms.count);
}

report_subject subject_of(const scan_result *r) {
    report_subject s;
    s.path = r->path;
    s.sha256_hex = r->sha256;
    s.file_size = r->file_size;
    s.machine = r->machine;
    s.symbols_scanned = r->syms.count;
    s.symbols_unattributed = r->unattributed;
    return s;
}

// The whole in-process scan: read, checks, every stage.
void bm_scan_file(benchmark::State &st, const image *im) {
    for (auto _ : st) {
        fresh_caches(st);
        std::unique_ptr<scan_result> r(new scan_result());
        scan_file(im->path.c_str(), r.get());
        benchmark::DoNotOptimize(r->ok);
        scan_free(r.get());
    }
    per_byte(st, *im);
}

// Reading the file into a fresh buffer, as the scan does.
void bm_load(benchmark::State &st, const image *im) {
    for (auto _ : st) {
        fresh_caches(st);
        elf_file e;
        if (elf_load(im->path.c_str(), &e) != 0) {
            st.SkipWithError("elf_load failed");
            return;
        }
        benchmark::DoNotOptimize(e.data[e.size - 1]);
        elf_free(&e);
    }
    per_byte(st, *im);
}

void bm_extract(benchmark::State &st, const image *im) {
    for (auto _ : st) {
        fresh_caches(st);
        symtab s;
        elf_extract_symbols(&im->scan->elf, &s);
        benchmark::DoNotOptimize(s.count);
        symtab_free(&s);
    }
    per_symbol(st, *im);
}

void bm_match(benchmark::State &st, const image *im) {
    component_match out[64];
    for (auto _ : st) benchmark::DoNotOptimize(fingerprint_scan(&im->scan->syms, out));
    per_symbol(st, *im);
}

void bm_match_reference(benchmark::State &st, const image *im) {
    std::vector<component_match> out;
    for (auto _ : st)
        benchmark::DoNotOptimize(
            fingerprint_scan_reference(FINGERPRINT_DB, FINGERPRINT_DB_COUNT, &im->scan->syms, &out));
    per_symbol(st, *im);
}

// Matching as the scan runs it: noting each name's claims for the tally.
void bm_match_claims(benchmark::State &st, const image *im) {
    component_match out[64];
    for (auto _ : st) {
        fresh_caches(st);
        symbol_claims claims;
        benchmark::DoNotOptimize(fingerprint_scan_claims(&im->scan->syms, out, &claims));
        claims_free(&claims);
    }
    per_symbol(st, *im);
}

void bm_versions(benchmark::State &st, const image *im) {
    component_match m[64];
    const int32_t n = im->scan->match_count;
    for (auto _ : st) {
        fresh_caches(st);
        memcpy(m, im->scan->matches, sizeof m);
        fingerprint_resolve_versions(&im->scan->elf, m, n);
        benchmark::DoNotOptimize(m[0].version[0]);
    }
    per_byte(st, *im);
}

// The per-hint statement of version recovery, one probe per matched rule.
void bm_versions_per_hint(benchmark::State &st, const image *im) {
    char version[32], source[160];
    for (auto _ : st) {
        for (int32_t i = 0; i < im->scan->match_count; i++) {
            const fingerprint_rule *rule = im->scan->matches[i].rule;
            if (rule->version_hints && rule->n_version_hints)
                version_probe(&im->scan->elf, rule->version_hints, rule->n_version_hints, version, source);
        }
        benchmark::DoNotOptimize(version[0]);
    }
    per_byte(st, *im);
}

void bm_tally(benchmark::State &st, const image *im) {
    symbol_group groups[12];
    uint64_t unattributed = 0;
    for (auto _ : st) {
        fresh_caches(st);
        benchmark::DoNotOptimize(coverage_families(&im->scan->syms, im->scan->matches, im->scan->match_count,
                                                   groups, 12, &unattributed));
    }
    per_symbol(st, *im);
}

// The tally as the scan runs it, from the claims the matching noted.
void bm_tally_claims(benchmark::State &st, const image *im) {
    component_match out[64];
    symbol_claims claims;
    fingerprint_scan_claims(&im->scan->syms, out, &claims);
    symbol_group groups[12];
    uint64_t unattributed = 0;
    for (auto _ : st)
        benchmark::DoNotOptimize(coverage_families_claims(&im->scan->syms, &claims, im->scan->matches,
                                                          im->scan->match_count, groups, 12, &unattributed));
    claims_free(&claims);
    per_symbol(st, *im);
}

void bm_sha256(benchmark::State &st, const image *im, int accel) {
    const int was = sha256_accelerated();
    if (sha256_allow_accel(accel) != accel) {
        sha256_allow_accel(1);
        st.SkipWithError("no SHA extensions on this CPU");
        return;
    }
    char hex[65];
    for (auto _ : st) {
        fresh_caches(st);
        sha256_hex(im->scan->elf.data, im->scan->elf.size, hex);
        benchmark::DoNotOptimize(hex[0]);
    }
    sha256_allow_accel(was);
    per_byte(st, *im);
}

void bm_write_sbom(benchmark::State &st, const image *im) {
    const report_subject s = subject_of(im->scan.get());
    for (auto _ : st) sbom_write_cyclonedx(g_null, &s, im->scan->matches, im->scan->match_count);
    fflush(g_null);
}

void bm_write_html(benchmark::State &st, const image *im) {
    const report_subject s = subject_of(im->scan.get());
    for (auto _ : st)
        report_write_html(g_null, &s, im->scan->matches, im->scan->match_count, im->scan->groups,
                          im->scan->group_count);
    fflush(g_null);
}

// The console's text report: the component section and the unattributed
// section, which runs a tally of its own.
void bm_write_text(benchmark::State &st, const image *im) {
    for (auto _ : st) {
        fresh_caches(st);
        fingerprint_report_to(g_null, im->scan->matches, im->scan->match_count, &im->scan->syms);
        coverage_report(&im->scan->syms, im->scan->matches, im->scan->match_count, 20, g_null);
    }
    fflush(g_null);
    per_symbol(st, *im);
}

// The documents as kestrum-cli writes them: each format's writer over the
// scan's findings (write_sbom and write_html above take match records,
// which they first make findings of).
void bm_write_format(benchmark::State &st, const image *im, const char *format) {
    const output_format *f = output_format_find(format, 0);
    write_request req{};
    for (auto _ : st) f->write(g_null, *im->scan, req);
    fflush(g_null);
}

benchmark::internal::Benchmark *cold(benchmark::IterationCount runs, benchmark::internal::Benchmark *b) {
    return g_cold ? b->Iterations(runs) : b;
}

bool load(const std::string &dir, const char *label) {
    std::unique_ptr<image> im(new image());
    im->label = label;
    im->path = dir + "/image_" + label + ".elf";
    FILE *f = fopen(im->path.c_str(), "rb");
    if (!f) return false;
    fclose(f);
    // The stages below walk the image's bytes: the record keeps them all.
    scan_options whole = scan_options_default();
    whole.keep_image = 1;
    scan_file_with(im->path.c_str(), whole, im->scan.get());
    if (!im->scan->ok) {
        fprintf(stderr, "kestrum_bench: %s: %s\n", im->path.c_str(), im->scan->error);
        return false;
    }
    fprintf(stderr, "%s: %llu bytes, %llu symbols, %d components (%d with a version), %d groups\n",
            im->path.c_str(), (unsigned long long)im->scan->file_size, (unsigned long long)im->scan->syms.count,
            im->scan->match_count, im->scan->versioned_count, im->scan->group_count);
    g_images.push_back(std::move(im));
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string dir = getenv("KESTRUM_BENCH_IMAGES") ? getenv("KESTRUM_BENCH_IMAGES") : "images";
    std::vector<char *> args;
    for (int i = 0; i < argc; i++) {
        if (!strcmp(argv[i], "--images") && i + 1 < argc) {
            dir = argv[++i];
            continue;
        }
        if (!strcmp(argv[i], "--cold")) {
            g_cold = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    int n = (int)args.size();
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

    g_null = fopen("/dev/null", "wb");
    if (!g_null) {
        fprintf(stderr, "kestrum_bench: cannot open /dev/null\n");
        return 1;
    }
    for (const char *label : {"a", "b", "c"}) load(dir, label);
    if (g_images.empty()) {
        fprintf(stderr, "kestrum_bench: no images in %s; run kestrum_gen_image %s first\n", dir.c_str(),
                dir.c_str());
        return 1;
    }
    for (const auto &p : g_images) {
        const image *im = p.get();
        const std::string l = "/" + im->label;
        // Cold runs take a fixed count: the time spent filling the caches
        // is not counted, so a minimum time would repeat the small image
        // for minutes.
        const benchmark::IterationCount cold_runs = im->label == "a" ? 100 : im->label == "b" ? 10 : 3;
        cold(cold_runs, benchmark::RegisterBenchmark(("scan_file" + l).c_str(), bm_scan_file, im))
            ->Unit(benchmark::kMillisecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("load" + l).c_str(), bm_load, im))->Unit(benchmark::kMillisecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("extract" + l).c_str(), bm_extract, im))
            ->Unit(benchmark::kMillisecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("match" + l).c_str(), bm_match, im))
            ->Unit(benchmark::kMillisecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("match_reference" + l).c_str(), bm_match_reference, im))
            ->Unit(benchmark::kMillisecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("versions" + l).c_str(), bm_versions, im))
            ->Unit(benchmark::kMillisecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("versions_per_hint" + l).c_str(), bm_versions_per_hint, im))
            ->Unit(benchmark::kMillisecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("tally" + l).c_str(), bm_tally, im))
            ->Unit(benchmark::kMillisecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("match_claims" + l).c_str(), bm_match_claims, im))
            ->Unit(benchmark::kMillisecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("tally_claims" + l).c_str(), bm_tally_claims, im))
            ->Unit(benchmark::kMicrosecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("sha256" + l).c_str(), bm_sha256, im, 1))
            ->Unit(benchmark::kMillisecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("sha256_portable" + l).c_str(), bm_sha256, im, 0))
            ->Unit(benchmark::kMillisecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("write_sbom" + l).c_str(), bm_write_sbom, im))
            ->Unit(benchmark::kMicrosecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("write_html" + l).c_str(), bm_write_html, im))
            ->Unit(benchmark::kMicrosecond);
        for (const char *format : {"cyclonedx", "html", "text"})
            cold(cold_runs, benchmark::RegisterBenchmark(("format_" + std::string(format) + l).c_str(),
                                                         bm_write_format, im, format))
                ->Unit(benchmark::kMicrosecond);
        cold(cold_runs, benchmark::RegisterBenchmark(("write_text" + l).c_str(), bm_write_text, im))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fclose(g_null);
    return 0;
}
