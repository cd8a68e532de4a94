// Rule sets larger than the fixed arrays and claim bits of old: a set of
// 123 rules (the built-in ones and 100 from a file) that nearly all hit
// finds what the plain matching finds, the tally from the claims noted by
// the matching walk equals the plain tally, and the scan keeps 64 matches
// and counts the rest.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/scan.h"
#include "elf_builder.h"
#include "identify/coverage.h"
#include "identify/rules_json.h"

namespace {

// Rules lib0 .. lib99: an exact name, a prefix needing three names and a
// namespace each; the names of every third library are left out.
std::string many_rules(int n) {
    std::string t = "{\"kestrum_rules\": 1, \"components\": [";
    for (int i = 0; i < n; i++) {
        std::string p = "lib" + std::to_string(i) + "_";
        t += std::string(i ? "," : "") + "{\"name\": \"lib" + std::to_string(i) +
             "\", \"threshold\": 5, \"signatures\": [{\"exact\": \"" + p + "init\", \"weight\": 3}, {\"prefix\": \"" +
             p + "io_\", \"weight\": 2, \"min_count\": 3}], \"namespaces\": [\"" + p + "\", \"L" +
             std::to_string(i) + "\"]}";
    }
    return t + "]}";
}

std::vector<std::string> names_for(int n) {
    std::vector<std::string> v = {"xTaskCreate", "vTaskDelay", "pvPortMalloc", "xQueueGenericSend", "main",
                                  "app_main_loop", "app_sensor_read", "app_sensor_init", "sensor_x", "sensor_y",
                                  "__aeabi_memcpy", "_init", "zz"};
    for (int i = 0; i < n; i++) {
        std::string p = "lib" + std::to_string(i) + "_";
        v.push_back("L" + std::to_string(i) + "_helper");  // a namespace only: claimed when the rule is found
        if (i % 3 == 2) {
            v.push_back(p + "io_stray");  // below the need: the rule is not found, the name unattributed
            continue;
        }
        v.push_back(p + "init");
        if (i % 5 == 0) v.push_back(p + "init.isra.0");
        for (int k = 0; k < 3; k++) v.push_back(p + "io_" + std::to_string(k));
    }
    return v;
}

void expect_same_groups(const symtab &st, const symbol_claims &claims, const std::vector<component_match> &ms) {
    symbol_group a[12], b[12];
    uint64_t ua = 0, ub = 1, all = 0;
    int32_t na = coverage_families_claims(&st, &claims, ms.data(), (int32_t)ms.size(), a, 12, &ua, &all);
    int32_t nb = coverage_families_reference(&st, ms.data(), (int32_t)ms.size(), b, 12, &ub);
    EXPECT_EQ(ua, ub);
    ASSERT_EQ(na, nb);
    for (int32_t g = 0; g < na; g++) {
        EXPECT_STREQ(a[g].name, b[g].name);
        EXPECT_EQ(a[g].count, b[g].count);
    }
    symbol_group *every = nullptr;
    uint64_t u = 0;
    EXPECT_EQ(all, (uint64_t)tally_reference(&st, ms.data(), (int32_t)ms.size(), &every, &u));
    free(every);
}

}  // namespace

TEST(RuleSet, MoreRulesThanTheFixedArrays) {
    loaded_rules set;
    rules_init(&set, true);
    std::vector<std::string> msgs;
    const std::string text = many_rules(100);
    ASSERT_EQ(rules_add_json(&set, "many.json", text.data(), text.size(), &msgs), 0) << (msgs.empty() ? "" : msgs[0]);
    ASSERT_EQ(set.set.count, FINGERPRINT_DB_COUNT + 100);
    ASSERT_TRUE(set.set.index) << "the index is built with the set";

    const std::vector<std::string> names = names_for(100);
    std::vector<const char *> ptrs;
    for (const std::string &s : names) ptrs.push_back(s.c_str());
    const symtab st = {ptrs.data(), ptrs.size(), ptrs.size()};

    std::vector<component_match> fast, plain;
    symbol_claims claims;
    int32_t n = fingerprint_scan_set(set.set, &st, &fast, &claims);
    ASSERT_EQ(n, fingerprint_scan_reference(set.set.table, set.set.count, &st, &plain));
    ASSERT_EQ(n, 1 + 67) << "FreeRTOS and two of every three libraries";
    for (int32_t i = 0; i < n; i++) {
        EXPECT_EQ(fast[(size_t)i].rule, plain[(size_t)i].rule);
        EXPECT_EQ(fast[(size_t)i].rule_index, plain[(size_t)i].rule_index);
        EXPECT_EQ(&set.set.table[fast[(size_t)i].rule_index], fast[(size_t)i].rule);
        EXPECT_EQ(fast[(size_t)i].score, plain[(size_t)i].score);
        EXPECT_EQ(fast[(size_t)i].n_evidence, plain[(size_t)i].n_evidence);
    }
    // The claims cover every rule, however many: the tally reads them for
    // all matches, for none, and for every other one.
    EXPECT_EQ(claims.valid, 1);
    std::vector<uint8_t> left;
    EXPECT_TRUE(claims_unclaimed(claims, fast.data(), n, &left));
    expect_same_groups(st, claims, fast);
    expect_same_groups(st, claims, {});
    std::vector<component_match> some;
    for (size_t i = 0; i < fast.size(); i += 2) some.push_back(fast[i]);
    expect_same_groups(st, claims, some);
    // A match carrying another position than its rule's is not trusted.
    std::vector<component_match> wrong = fast;
    wrong[1].rule_index = wrong[0].rule_index;
    EXPECT_FALSE(claims_unclaimed(claims, wrong.data(), n, &left));
    expect_same_groups(st, claims, wrong);

    // The scan keeps the first 64 matches in table order and says how many
    // it left out; its groups are those of what it kept.
    ElfBuilder b;
    b.add_symbols(names);
    std::vector<uint8_t> img = b.build();
    scan_options opts = scan_options_default();
    opts.rules = &set.set;
    std::unique_ptr<scan_result> r(new scan_result());
    scan_memory_with(img.data(), img.size(), "many.elf", opts, r.get());
    ASSERT_EQ(r->ok, 1) << r->error;
    ASSERT_EQ(r->match_count, 64);
    EXPECT_EQ(r->matches_dropped, n - 64);
    for (int32_t i = 0; i < 64; i++) EXPECT_EQ(r->matches[i].rule, plain[(size_t)i].rule);
    symbol_group groups[12];
    uint64_t unattributed = 0;
    int32_t ng = coverage_families_reference(&r->syms, r->matches, r->match_count, groups, 12, &unattributed);
    EXPECT_EQ(r->unattributed, unattributed);
    ASSERT_EQ(r->group_count, ng);
    for (int32_t g = 0; g < ng; g++) EXPECT_STREQ(r->groups[g].name, groups[g].name);
    ASSERT_NE(r->found, nullptr);
    EXPECT_EQ(r->found->components.back().rule_index, plain[63].rule_index);
    scan_free(r.get());
}
