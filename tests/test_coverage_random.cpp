// The indexed tally against the plain one on seeded random symbol lists:
// same groups in the same order, same counts, same unattributed count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "identify/coverage.h"

namespace {

std::vector<std::string> pieces() {
    std::vector<std::string> all;
    for (int32_t r = 0; r < FINGERPRINT_DB_COUNT; r++) {
        const fingerprint_rule &rule = FINGERPRINT_DB[r];
        for (int32_t i = 0; i < rule.n_sigs; i++) all.push_back(rule.sigs[i].pattern);
        for (int32_t i = 0; i < rule.n_namespaces; i++) all.push_back(rule.namespaces[i]);
    }
    for (const char *t : TOOLCHAIN) all.push_back(t);
    for (const char *s : {"", "_", "__", "a", "b_", "app_", "sensor_", "Zeta_", "x", "long_module_name_",
                          "abcdefghijklmnopqrstuvw", "\xC3\xA9", "0", "9_"})
        all.push_back(s);
    return all;
}

}  // namespace

TEST(CoverageRandom, IndexedTallyAgreesWithPlainTally) {
    const std::vector<std::string> all = pieces();
    std::mt19937 rng(4242);
    int with_groups = 0;
    for (int iter = 0; iter < 800; iter++) {
        std::vector<std::string> names;
        size_t n = rng() % (iter % 50 == 0 ? 3000 : 150);  // some lists need more than 128 groups
        for (size_t i = 0; i < n; i++) {
            std::string s;
            int parts = 1 + (int)(rng() % 3);
            for (int k = 0; k < parts; k++) {
                const std::string &p = all[rng() % all.size()];
                s += rng() % 3 ? p : p.substr(0, rng() % (p.size() + 1));
            }
            if (rng() % 4 == 0) s += std::to_string(rng() % 500);
            names.push_back(s);
        }
        std::vector<const char *> ptrs;
        for (const auto &s : names) ptrs.push_back(s.c_str());
        symtab st{ptrs.data(), ptrs.size(), ptrs.size()};

        std::vector<component_match> ms(rng() % 5);
        for (auto &m : ms) {
            memset(&m, 0, sizeof m);
            m.rule = &FINGERPRINT_DB[rng() % FINGERPRINT_DB_COUNT];
        }

        symbol_group *ga = nullptr, *gb = nullptr;
        uint64_t ua = 1, ub = 2;
        int32_t na = tally(&st, ms.data(), (int32_t)ms.size(), &ga, &ua);
        int32_t nb = tally_reference(&st, ms.data(), (int32_t)ms.size(), &gb, &ub);
        EXPECT_EQ(na, nb) << "iteration " << iter;
        EXPECT_EQ(ua, ub) << "iteration " << iter;
        for (int32_t g = 0; g < na && g < nb; g++) {
            EXPECT_STREQ(ga[g].name, gb[g].name);
            EXPECT_EQ(ga[g].count, gb[g].count);
        }
        with_groups += na > 0;
        free(ga);
        free(gb);

        // The largest groups as the scan stores them, for several limits.
        for (int32_t max : {12, 0, 1, 3, 40, -1}) {
            symbol_group da[40], db[40];
            memset(da, 0x11, sizeof da);
            memset(db, 0x22, sizeof db);
            uint64_t ca = 5, cb = 6;
            int32_t ka = coverage_families(&st, ms.data(), (int32_t)ms.size(), da, max, &ca);
            int32_t kb = coverage_families_reference(&st, ms.data(), (int32_t)ms.size(), db, max, &cb);
            ASSERT_EQ(ka, kb) << "iteration " << iter << ", max " << max;
            EXPECT_EQ(ca, cb);
            for (int32_t g = 0; g < ka; g++) {
                EXPECT_STREQ(da[g].name, db[g].name) << "iteration " << iter << ", group " << g;
                EXPECT_EQ(da[g].count, db[g].count);
            }
        }
        EXPECT_EQ(coverage_unattributed(&st, ms.data(), (int32_t)ms.size()), ub);
        if (HasFailure()) return;
    }
    EXPECT_GT(with_groups, 400);
}
