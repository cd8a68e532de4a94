// The scan counts the unattributed names from what its matching walk noted;
// on random images its matches, groups and count must be those of the plain
// matching and the plain tally over the same symbol list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
#include "identify/keyed_hash.h"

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

        std::vector<component_match> plain;
        int32_t np = fingerprint_scan_reference(FINGERPRINT_DB, FINGERPRINT_DB_COUNT, &s->syms, &plain);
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

// The groups of a key whose names fall into several unclaimed classes (they
// begin with the namespaces of rules that are not found) are summed over the
// classes: thousands of keys, each in up to three classes, under several
// hash keys, against the plain tally.
TEST(ScanClaims, KeysSpreadOverUnclaimedClassesAreSummed) {
    const int keys = 3000;
    std::vector<std::string> ns_a, ns_b, texts;
    for (int k = 0; k < keys; k++) {
        char buf[32];
        snprintf(buf, sizeof buf, "k%05d_a", k);
        ns_a.push_back(buf);
        snprintf(buf, sizeof buf, "k%05d_b", k);
        ns_b.push_back(buf);
    }
    std::vector<const char *> pa, pb;
    for (const std::string &s : ns_a) pa.push_back(s.c_str());
    for (const std::string &s : ns_b) pb.push_back(s.c_str());
    // Thresholds no image reaches: every class stays unclaimed.
    const fingerprint_sig never{"never_seen_name", SIG_EXACT, 1, 1};
    const fingerprint_rule rules[2] = {
        {"A", nullptr, nullptr, nullptr, &never, 1, 5, nullptr, 0, pa.data(), (int32_t)pa.size()},
        {"B", nullptr, nullptr, nullptr, &never, 1, 5, nullptr, 0, pb.data(), (int32_t)pb.size()},
    };
    std::mt19937 rng(17);
    for (int k = 0; k < keys; k++) {
        char buf[32];
        // Key k has k % 4 names in class A, k % 3 in B and k % 2 in neither.
        for (int i = 0; i < k % 4; i++) snprintf(buf, sizeof buf, "k%05d_a%d", k, i), texts.push_back(buf);
        for (int i = 0; i < k % 3; i++) snprintf(buf, sizeof buf, "k%05d_b%d", k, i), texts.push_back(buf);
        for (int i = 0; i < k % 2; i++) snprintf(buf, sizeof buf, "k%05d_c%d", k, i), texts.push_back(buf);
    }
    std::shuffle(texts.begin(), texts.end(), rng);
    std::vector<const char *> list;
    for (const std::string &s : texts) list.push_back(s.c_str());
    symtab syms{list.data(), list.size(), list.size()};

    symbol_group plain[12];
    uint64_t plain_unattributed = 0;
    const int32_t n_plain = coverage_families_reference(&syms, nullptr, 0, plain, 12, &plain_unattributed);
    symbol_group *every = nullptr;
    uint64_t ignored = 0;
    const int32_t n_every = tally_reference(&syms, nullptr, 0, &every, &ignored);
    free(every);
    ASSERT_EQ(n_plain, 12);
    EXPECT_EQ(plain[0].count, 6);  // 3 + 2 + 1 names

    for (uint64_t seed : {1ULL, 2ULL, 0xC0FFEEULL}) {
        process_hash_rekey(seed);
        std::vector<component_match> out;
        symbol_claims claims;
        ASSERT_EQ(fingerprint_scan_rules_claims(rules, 2, &syms, &out, &claims), 0);
        ASSERT_EQ(claims.valid, 1);
        ASSERT_GE(claims.met.size(), 3u);
        symbol_group groups[12];
        uint64_t unattributed = 0, all_groups = 0;
        const int32_t n = coverage_families_claims(&syms, &claims, out.data(), 0, groups, 12, &unattributed, &all_groups);
        claims_free(&claims);
        EXPECT_EQ(unattributed, plain_unattributed);
        EXPECT_EQ(all_groups, (uint64_t)n_every);
        ASSERT_EQ(n, n_plain);
        for (int32_t g = 0; g < n; g++) {
            EXPECT_STREQ(groups[g].name, plain[g].name);
            EXPECT_EQ(groups[g].count, plain[g].count);
        }
    }
}

// The names of an image lie in its string tables and are kept by their
// offset from the lowest; names that lie further apart than that allows
// (here in static storage and on the stack) are kept by list position. The
// groups are the same either way, also spread over many buckets, and with
// some keys counted in the table of the first keys and the rest in
// buckets.
TEST(ScanClaims, NamesFarApartAreCountedTheSame) {
    static const char stored[][12] = {"far_a", "far_b", "twin_x", "twin_y", "solo_q", "__far_c", "far_d"};
    char local[7][12];
    for (int i = 0; i < 7; i++) memcpy(local[i], stored[(i + 3) % 7], sizeof local[i]);
    std::vector<const char *> list;
    for (int round = 0; round < 40; round++)
        for (int i = 0; i < 7; i++) list.push_back(round % 3 ? stored[(i + round) % 7] : local[(i * round) % 7]);
    symtab syms{list.data(), list.size(), list.size()};
    symbol_group plain[12];
    uint64_t plain_unattributed = 0;
    const int32_t n_plain = coverage_families_reference(&syms, nullptr, 0, plain, 12, &plain_unattributed);
    ASSERT_EQ(n_plain, 3);  // far_, twin_ and solo_
    for (uint32_t target : {0u, 1u, 2u}) {
        key_buckets_set_target(target, target == 2 ? 2 : 0);
        std::vector<component_match> out(FINGERPRINT_DB_COUNT);
        symbol_claims claims;
        fingerprint_scan_claims(&syms, out.data(), &claims);
        ASSERT_EQ(claims.valid, 1);
        EXPECT_EQ(claims.groups.base, 0u);
        EXPECT_EQ(claims.groups.spilled, target != 0);
        symbol_group groups[12], walked[12];
        uint64_t unattributed = 0, walked_unattributed = 0;
        const int32_t n = coverage_families_claims(&syms, &claims, nullptr, 0, groups, 12, &unattributed);
        const int32_t n_walked = coverage_families(&syms, nullptr, 0, walked, 12, &walked_unattributed);
        claims_free(&claims);
        key_buckets_set_target(0);
        EXPECT_EQ(unattributed, plain_unattributed);
        EXPECT_EQ(walked_unattributed, plain_unattributed);
        ASSERT_EQ(n, n_plain);
        ASSERT_EQ(n_walked, n_plain);
        for (int32_t g = 0; g < n; g++) {
            EXPECT_STREQ(groups[g].name, plain[g].name);
            EXPECT_EQ(groups[g].count, plain[g].count);
            EXPECT_STREQ(walked[g].name, plain[g].name);
            EXPECT_EQ(walked[g].count, plain[g].count);
        }
    }
}
