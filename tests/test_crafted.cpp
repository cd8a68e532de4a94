// The images built against kestrum's own tables and scans (bench/crafted.h):
// their cost is shown by bench/crafted.sh; here, that the answers stay those
// of the plain definitions, and do not depend on the process's hash keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/crafted.h"
#include "core/scan.h"
#include "identify/coverage.h"
#include "identify/fingerprint.h"
#include "identify/keyed_hash.h"
#include "identify/version.h"

namespace {

struct Scan {
    std::unique_ptr<scan_result> r{new scan_result()};
    ~Scan() { scan_free(r.get()); }
    scan_result *operator->() { return r.get(); }
};

void expect_same(const scan_result *a, const scan_result *b) {
    ASSERT_EQ(a->match_count, b->match_count);
    for (int32_t i = 0; i < a->match_count; i++) {
        EXPECT_EQ(a->matches[i].rule, b->matches[i].rule);
        EXPECT_STREQ(a->matches[i].version, b->matches[i].version);
        EXPECT_STREQ(a->matches[i].source_path, b->matches[i].source_path);
    }
    ASSERT_EQ(a->group_count, b->group_count);
    for (int32_t g = 0; g < a->group_count; g++) {
        EXPECT_STREQ(a->groups[g].name, b->groups[g].name);
        EXPECT_EQ(a->groups[g].count, b->groups[g].count);
    }
    EXPECT_EQ(a->unattributed, b->unattributed);
    EXPECT_EQ(a->all_groups, b->all_groups);
}

}  // namespace

TEST(Crafted, AnswersAreThePlainOnesUnderAnyHashKey) {
    for (int kind = 0; kind < 4; kind++) {
        SCOPED_TRACE(CRAFTED_NAMES[kind]);
        const std::vector<uint8_t> img = crafted_image((crafted_kind)kind, 300000);
        ASSERT_FALSE(img.empty());
        Scan a, b;
        process_hash_rekey(1);
        scan_memory(img.data(), img.size(), "crafted.elf", a.r.get());
        process_hash_rekey(0xDEADBEEFCAFEULL);
        scan_memory(img.data(), img.size(), "crafted.elf", b.r.get());
        ASSERT_EQ(a->ok, 1) << a->error;
        expect_same(a.r.get(), b.r.get());

        // The plain matching, version search and tally over the same list.
        std::vector<component_match> plain;
        int32_t n = fingerprint_scan_reference(FINGERPRINT_DB, FINGERPRINT_DB_COUNT, &a->syms, &plain);
        fingerprint_resolve_versions_reference(&a->elf, plain.data(), n);
        ASSERT_EQ(n, a->match_count);
        for (int32_t i = 0; i < n; i++) {
            EXPECT_EQ(plain[(size_t)i].rule, a->matches[i].rule);
            EXPECT_STREQ(plain[(size_t)i].version, a->matches[i].version);
        }
        symbol_group groups[12];
        uint64_t unattributed = 0;
        int32_t k = coverage_families_reference(&a->syms, a->matches, a->match_count, groups, 12, &unattributed);
        ASSERT_EQ(k, a->group_count);
        for (int32_t g = 0; g < k; g++) EXPECT_STREQ(groups[g].name, a->groups[g].name);
        EXPECT_EQ(unattributed, a->unattributed);
        symbol_group *every = nullptr;
        int32_t n_every = tally_reference(&a->syms, a->matches, a->match_count, &every, &unattributed);
        free(every);
        EXPECT_EQ((uint64_t)n_every, a->all_groups);

        switch (kind) {
        case CRAFTED_COLLIDE:  // thousands of names, each its own group
            EXPECT_GT(a->all_groups, 5000u);
            EXPECT_EQ(a->all_groups, a->syms.count);
            EXPECT_EQ(a->group_count, 0);
            break;
        case CRAFTED_TWICE:
            EXPECT_EQ(a->all_groups * 2, a->syms.count);
            EXPECT_EQ(a->group_count, 12);
            EXPECT_EQ(a->groups[0].count, 2);
            break;
        default:  // every rule with exact names is found, the clones included
            EXPECT_GE(a->match_count, 15);
            for (int32_t i = 0; i < a->match_count; i++) EXPECT_STREQ(a->matches[i].version, "");
            break;
        }
    }
}
