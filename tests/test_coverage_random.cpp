// The indexed tally against the plain one on seeded random symbol lists:
// same groups in the same order, same counts, same unattributed count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "db_texts.h"
#include "identify/coverage.h"

namespace {

std::vector<std::string> pieces() {
    std::vector<std::string> all = database_texts(true);
    for (const char *s : {"", "_", "__", "a", "b_", "app_", "sensor_", "Zeta_", "x", "long_module_name_",
                          "abcdefghijklmnopqrstuvw", "\xC3\xA9", "0", "9_"})
        all.push_back(s);
    return all;
}

void expect_families_equal(const symtab &st, const symbol_claims &claims, const std::vector<component_match> &ms) {
    for (int32_t max : {12, 0, 1, 40}) {
        symbol_group da[40], db[40];
        memset(da, 0x11, sizeof da);
        memset(db, 0x22, sizeof db);
        uint64_t ca = 5, cb = 6;
        uint64_t all = 7;
        int32_t ka = coverage_families_claims(&st, &claims, ms.data(), (int32_t)ms.size(), da, max, &ca, &all);
        int32_t kb = coverage_families_reference(&st, ms.data(), (int32_t)ms.size(), db, max, &cb);
        ASSERT_EQ(ka, kb) << "max " << max;
        EXPECT_EQ(ca, cb) << "max " << max;
        // Every group, single names included, as the text report counts them.
        symbol_group *every = nullptr;
        uint64_t unattributed = 0;
        int32_t n_every = tally_reference(&st, ms.data(), (int32_t)ms.size(), &every, &unattributed);
        free(every);
        EXPECT_EQ(all, (uint64_t)n_every) << "max " << max;
        for (int32_t g = 0; g < ka; g++) {
            EXPECT_STREQ(da[g].name, db[g].name) << "group " << g;
            EXPECT_EQ(da[g].count, db[g].count);
        }
    }
}

// The tally from the claims noted by the matching walk against the plain
// tally: for the matches that walk found, for random ones of the same table,
// and for matches it has no claims for (a rule of another table).
void expect_claims_agree(const symtab &st, const fingerprint_rule *rules, int32_t n_rules,
                         const std::vector<component_match> &random_matches, std::mt19937 &rng) {
    std::vector<component_match> found;
    symbol_claims claims;
    fingerprint_scan_rules_claims(rules, n_rules, &st, &found, &claims);
    EXPECT_EQ(claims.valid, 1);
    expect_families_equal(st, claims, found);
    std::vector<component_match> some(rng() % 6);
    for (auto &m : some) {
        memset(&m, 0, sizeof m);
        m.rule_index = n_rules > 0 ? (int32_t)(rng() % (uint32_t)n_rules) : 0;
        m.rule = n_rules > 0 && rng() % 8 ? &rules[m.rule_index] : nullptr;
    }
    expect_families_equal(st, claims, some);
    if (rules != FINGERPRINT_DB) {
        expect_families_equal(st, claims, random_matches);
    }
    claims_free(&claims);
}

}  // namespace

namespace {

// The names to count are kept in a table of the first few thousand keys,
// then in buckets of a few thousand names; these lists are smaller, so a
// third of the iterations put every name in buckets of one name, and a
// third the names of the first three keys in the table and the rest in
// buckets of 16.
struct BucketSize {
    explicit BucketSize(int iter) {
        if (iter % 3 == 1) key_buckets_set_target(1, 0);
        if (iter % 3 == 2) key_buckets_set_target(16, 3);
    }
    ~BucketSize() { key_buckets_set_target(0); }
};

}  // namespace

TEST(CoverageRandom, TallyFromClaimsOverRandomRuleTables) {
    const std::vector<std::string> all = pieces();
    std::mt19937 rng(9090);
    for (int iter = 0; iter < 300; iter++) {
        BucketSize buckets(iter);
        // Now and then up to 80 rules: more than 32 once sent every scan
        // down the tally's own walk.
        size_t n_rules = 1 + rng() % (iter % 10 == 0 ? 80 : 8);
        std::vector<std::string> texts;
        std::vector<int32_t> n_sigs, n_ns;
        for (size_t r = 0; r < n_rules; r++) {
            n_sigs.push_back((int32_t)(rng() % 4));
            n_ns.push_back((int32_t)(rng() % 4));
            for (int32_t i = 0; i < n_sigs.back() + n_ns.back(); i++) {
                const std::string &p = all[rng() % all.size()];
                texts.push_back(rng() % 3 ? p : p.substr(0, rng() % (p.size() + 1)));
            }
        }
        std::vector<fingerprint_sig> sigs;
        std::vector<const char *> spaces;
        size_t t = 0;
        for (size_t r = 0; r < n_rules; r++) {
            for (int32_t i = 0; i < n_sigs[r]; i++)
                sigs.push_back(fingerprint_sig{texts[t++].c_str(), (uint32_t)(rng() % 2), 1 + (int32_t)(rng() % 3), 1});
            for (int32_t i = 0; i < n_ns[r]; i++) spaces.push_back(texts[t++].c_str());
        }
        std::vector<fingerprint_rule> rules(n_rules);
        size_t at_sig = 0, at_ns = 0;
        for (size_t r = 0; r < n_rules; r++) {
            rules[r] = fingerprint_rule{"R", nullptr, nullptr, nullptr, sigs.data() + at_sig, n_sigs[r],
                                        (int32_t)(rng() % 3), nullptr, 0, spaces.data() + at_ns, n_ns[r]};
            at_sig += (size_t)n_sigs[r];
            at_ns += (size_t)n_ns[r];
        }
        std::vector<std::string> names;
        size_t n = rng() % (iter % 25 == 0 ? 2000 : 120);
        for (size_t i = 0; i < n; i++) {
            std::string s;
            int parts = 1 + (int)(rng() % 3);
            for (int k = 0; k < parts; k++) {
                const std::string &p = rng() % 2 && !texts.empty() ? texts[rng() % texts.size()] : all[rng() % all.size()];
                s += rng() % 3 ? p : p.substr(0, rng() % (p.size() + 1));
            }
            names.push_back(s);
        }
        std::vector<const char *> ptrs;
        for (const auto &s : names) ptrs.push_back(s.c_str());
        symtab st{ptrs.data(), ptrs.size(), ptrs.size()};
        std::vector<component_match> foreign(1);
        memset(&foreign[0], 0, sizeof foreign[0]);
        foreign[0].rule = &FINGERPRINT_DB[rng() % FINGERPRINT_DB_COUNT];
        expect_claims_agree(st, rules.data(), (int32_t)rules.size(), foreign, rng);
        if (HasFailure()) {
            ADD_FAILURE() << "iteration " << iter;
            return;
        }
    }
}

TEST(CoverageRandom, IndexedTallyAgreesWithPlainTally) {
    const std::vector<std::string> all = pieces();
    std::mt19937 rng(4242);
    int with_groups = 0;
    for (int iter = 0; iter < 800; iter++) {
        BucketSize buckets(iter);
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
        expect_claims_agree(st, FINGERPRINT_DB, FINGERPRINT_DB_COUNT, ms, rng);
        if (HasFailure()) {
            ADD_FAILURE() << "iteration " << iter;
            return;
        }
    }
    EXPECT_GT(with_groups, 400);
}

// The tally of a list less some of its names, worked out from the tally of
// the whole list, against the plain tally of the shorter list: with bases
// of a few groups (cut short, so that it must decline where a group beyond
// them could rise) and of every group, and names removed from few groups or
// from many, some names removed as often as they occur.
TEST(CoverageRandom, TallyWithoutSomeNamesAgreesWithPlainTally) {
    const std::vector<std::string> all = pieces();
    std::mt19937 rng(5150);
    int answered = 0, declined = 0;
    for (int iter = 0; iter < 600; iter++) {
        std::vector<std::string> names;
        size_t n = rng() % (iter % 40 == 0 ? 2000 : 200);
        for (size_t i = 0; i < n; i++) {
            std::string s;
            int parts = 1 + (int)(rng() % 3);
            for (int k = 0; k < parts; k++) {
                const std::string &p = all[rng() % all.size()];
                s += rng() % 3 ? p : p.substr(0, rng() % (p.size() + 1));
            }
            names.push_back(s);
        }
        std::vector<const char *> ptrs;
        for (const auto &s : names) ptrs.push_back(s.c_str());
        // A name may stand in the list more than once, as one string-table
        // entry can name several symbols.
        for (size_t i = 0; i < n / 8; i++) ptrs.push_back(ptrs[rng() % n]);
        symtab st{ptrs.data(), ptrs.size(), ptrs.size()};
        std::vector<component_match> ms(rng() % 4);
        for (auto &m : ms) {
            memset(&m, 0, sizeof m);
            m.rule = &FINGERPRINT_DB[rng() % FINGERPRINT_DB_COUNT];
        }
        // Names taken out: each occurrence of a few chosen names.
        std::vector<const char *> out_names, kept, removed;
        const size_t n_out = ptrs.empty() ? 0 : rng() % (iter % 3 == 0 ? ptrs.size() / 2 + 1 : 6);
        for (size_t i = 0; i < n_out; i++) out_names.push_back(ptrs[rng() % ptrs.size()]);
        for (const char *p : ptrs) {
            bool gone = false;
            for (const char *o : out_names) gone |= o == p;
            (gone ? removed : kept).push_back(p);
        }
        symtab rest{kept.data(), kept.size(), kept.size()};

        const int32_t base_max = iter % 2 ? 16 : 2000;
        std::vector<symbol_group> base((size_t)base_max);
        uint64_t base_unattributed = 0;
        const int32_t n_base = coverage_families(&st, ms.data(), (int32_t)ms.size(), base.data(), base_max,
                                                 &base_unattributed);
        for (int32_t max : {12, 1, 0}) {
            symbol_group got[12], want[12];
            uint64_t got_u = 1, want_u = 2;
            const int32_t k = coverage_families_without(base.data(), n_base, n_base < base_max, base_unattributed,
                                                        ms.data(), (int32_t)ms.size(), removed.data(),
                                                        removed.size(), got, max, &got_u);
            const int32_t w = coverage_families_reference(&rest, ms.data(), (int32_t)ms.size(), want, max, &want_u);
            if (k < 0) {
                // Declining is right only where the base was cut short.
                EXPECT_EQ(n_base, base_max) << "iteration " << iter;
                declined++;
                continue;
            }
            answered++;
            ASSERT_EQ(k, w) << "iteration " << iter << ", max " << max;
            EXPECT_EQ(got_u, want_u) << "iteration " << iter;
            for (int32_t g = 0; g < k; g++) {
                EXPECT_STREQ(got[g].name, want[g].name) << "iteration " << iter << ", group " << g;
                EXPECT_EQ(got[g].count, want[g].count);
            }
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(answered, 500);
    EXPECT_GT(declined, 10);
}
