// Soak run of the console front end: a few thousand generated images, each
// scanned and reported in every format by cli_run in one process. Under
// LeakSanitizer (the sanitizer build) any leaked block fails the run at exit;
// in the plain build the resident size must stay flat after a warm-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/cli.h"
#include "elf_builder.h"
#include "identify/fingerprint.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUM_ASAN 1
#endif
#endif

namespace {

// Resident set size in bytes.
long rss_bytes() {
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long pages = 0, resident = 0;
    int n = fscanf(f, "%ld %ld", &pages, &resident);
    fclose(f);
    return n == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// Image number i: a few rules' signatures, application groups, sometimes a
// versioned path, sometimes damaged so that the scan fails part-way.
std::vector<uint8_t> image(unsigned i) {
    ElfBuilder b;
    std::vector<std::string> names;
    unsigned seed = i * 2654435761u;
    for (int k = 0; k < 3; k++) {
        const fingerprint_rule &r = FINGERPRINT_DB[(seed >> (k * 5)) % FINGERPRINT_DB_COUNT];
        for (int32_t s = 0; s < r.n_sigs; s++) {
            std::string p = r.sigs[s].pattern;
            int copies = r.sigs[s].kind == SIG_EXACT ? 1 : r.sigs[s].min_count + 1;
            for (int c = 0; c < copies; c++) names.push_back(copies == 1 ? p : p + "x" + std::to_string(c));
        }
        if (r.n_version_hints > 0 && (seed >> (20 + k)) & 1)
            b.add_string("/build/" + std::string(r.version_hints[0]) + std::to_string(k + 1) + "." +
                         std::to_string(i % 10) + "/src/a.c");
    }
    for (unsigned g = 0; g < 20 + i % 50; g++)
        names.push_back("app" + std::to_string(g % 13) + "_part" + std::to_string(g) + (g % 7 ? "" : ".isra.0"));
    b.add_symbols(names, i % 4 == 0 ? 11 : 2);
    std::vector<uint8_t> bytes = b.build();
    switch (i % 16) {
    case 5: bytes.resize(bytes.size() - 1); break;          // section table cut
    case 9: bytes[4] = 2; break;                            // 64-bit
    case 13: bytes.resize(40); break;                       // not an ELF
    case 15: ElfBuilder::put16(&bytes[48], 0); break;       // stripped
    default: break;
    }
    return bytes;
}

int run(std::vector<std::string> args, FILE *sink) {
    args.insert(args.begin(), "kestrum-cli");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    clearerr(sink);
    return cli_run((int)args.size(), argv.data(), sink, sink);
}

}  // namespace

TEST(Soak, ThousandsOfImagesThroughTheConsoleFrontEnd) {
    const unsigned N = 3000, WARM = 300;
    FILE *sink = fopen("/dev/null", "wb");
    ASSERT_NE(sink, nullptr);
    std::string out = write_temp_file("soak-report.out", {});
    long warm_rss = 0;
    int analysed = 0, refused = 0;
    for (unsigned i = 0; i < N; i++) {
        std::string path = write_temp_file("soak.elf", image(i));
        int rc;
        switch (i % 3) {
        case 0: rc = run({"-v", "-s", path}, sink); break;
        case 1: rc = run({"-f", "html", path}, sink); break;
        default: rc = run({"-f", "cyclonedx", "-o", out, path}, sink); break;
        }
        ASSERT_TRUE(rc == CLI_OK || rc == CLI_NO_ANALYSIS) << "image " << i << " gave " << rc;
        (rc == CLI_OK ? analysed : refused)++;
        if (i + 1 == WARM) warm_rss = rss_bytes();
    }
    long end_rss = rss_bytes();
    fclose(sink);
    unlink(out.c_str());
    EXPECT_GT(analysed, 2000);
    EXPECT_GT(refused, 500);
#ifndef KESTRUM_ASAN
    // Freed memory is reused: thousands of scans leave the process no larger
    // than a few hundred did. (Under AddressSanitizer freed blocks sit in its
    // quarantine, so the size says nothing there; LeakSanitizer checks.)
    ASSERT_GT(warm_rss, 0);
    EXPECT_LT(end_rss - warm_rss, 2L << 20) << "grew from " << warm_rss << " to " << end_rss << " bytes";
#else
    (void)warm_rss;
    (void)end_rss;
#endif
}
