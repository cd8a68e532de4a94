// The scan counts the unattributed names from what its matching walk noted;
// on random images its matches, groups and count must be those of the plain
// matching and the plain tally over the same symbol list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/scan.h"
#include "db_texts.h"
#include "elf_builder.h"
#include "identify/coverage.h"
#include "identify/fingerprint.h"

namespace {

struct Scan {
    std::unique_ptr<scan_result> r{new scan_result()};
    ~Scan() { scan_free(r.get()); }
    scan_result *operator->() { return r.get(); }
};

std::vector<std::string> pieces() {
    std::vector<std::string> all = database_texts(true);
    for (const char *s : {"__", "app_", "sensor_", "motor_ctl_", "x", ".isra.0", ".part.1", "$t", "9_"})
        all.push_back(s);
    return all;
}

}  // namespace

TEST(ScanClaims, ScanAgreesWithPlainMatchingAndTally) {
    const std::vector<std::string> all = pieces();
    std::mt19937 rng(1213);
    int with_groups = 0, with_matches = 0;
    for (int iter = 0; iter < 150; iter++) {
        std::vector<std::string> names;
        size_t n = 1 + rng() % 400;
        for (size_t i = 0; i < n; i++) {
            std::string s;
            int parts = 1 + (int)(rng() % 3);
            for (int k = 0; k < parts; k++) {
                const std::string &p = all[rng() % all.size()];
                s += rng() % 4 ? p : p.substr(0, rng() % (p.size() + 1));
            }
            if (s.empty()) s = "q";
            names.push_back(s);
        }
        ElfBuilder b;
        b.add_symbols(names);
        std::vector<uint8_t> img = b.build();
        Scan s;
        scan_memory(img.data(), img.size(), "r.elf", s.r.get());
        ASSERT_EQ(s->ok, 1) << s->error;

        component_match plain[64];
        int32_t np = fingerprint_scan_reference(FINGERPRINT_DB, FINGERPRINT_DB_COUNT, &s->syms, plain);
        ASSERT_EQ(s->match_count, np) << "iteration " << iter;
        for (int32_t i = 0; i < np; i++) {
            EXPECT_EQ(s->matches[i].rule, plain[i].rule);
            EXPECT_EQ(s->matches[i].score, plain[i].score);
        }
        symbol_group groups[12];
        uint64_t unattributed = 0;
        int32_t ng = coverage_families_reference(&s->syms, s->matches, s->match_count, groups, 12, &unattributed);
        EXPECT_EQ(s->unattributed, unattributed) << "iteration " << iter;
        ASSERT_EQ(s->group_count, ng) << "iteration " << iter;
        for (int32_t g = 0; g < ng; g++) {
            EXPECT_STREQ(s->groups[g].name, groups[g].name) << "iteration " << iter;
            EXPECT_EQ(s->groups[g].count, groups[g].count);
        }
        with_groups += ng > 0;
        with_matches += np > 0;
        if (HasFailure()) return;
    }
    EXPECT_GT(with_groups, 100);
    EXPECT_GT(with_matches, 50);
}
