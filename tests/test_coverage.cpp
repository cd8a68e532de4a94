// Unattributed symbols: the toolchain list, attribution by matched rules,
// group keys and the listing of the largest groups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "identify/coverage.h"

namespace {

// Owns the name strings and a parallel array of C pointers into them, and exposes both through a
// symtab that only borrows them, so the symtab is valid only while this object lives; an empty
// list yields a null name array with count and cap of zero.
struct Names {
    std::vector<std::string> store;
    std::vector<const char *> ptrs;
    symtab st{};
    explicit Names(std::vector<std::string> names) : store(std::move(names)) {
        for (const auto &s : store) ptrs.push_back(s.c_str());
        st.names = ptrs.empty() ? nullptr : ptrs.data();
        st.count = ptrs.size();
        st.cap = ptrs.size();
    }
};

// Linear search of FINGERPRINT_DB by exact rule name; an unknown name returns nullptr, which
// leaves that match without a rule.
const fingerprint_rule *rule_named(const char *name) {
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++)
        if (strcmp(FINGERPRINT_DB[i].name, name) == 0) return &FINGERPRINT_DB[i];
    return nullptr;
}

// Each match is zeroed first, so every field other than rule stays zero.
std::vector<component_match> matches_of(std::vector<const char *> rules) {
    std::vector<component_match> ms(rules.size());
    for (size_t i = 0; i < rules.size(); i++) {
        memset(&ms[i], 0, sizeof ms[i]);
        ms[i].rule = rule_named(rules[i]);
    }
    return ms;
}

using TallyFn = int32_t (*)(const symtab *, const component_match *, int32_t, symbol_group **, uint64_t *);

// Result of one tally: group key to member count, the returned group count, and the unattributed
// total.
struct Tally {
    std::map<std::string, int32_t> groups;
    int32_t n;
    uint64_t unattributed;
};

// Parameterised over the two tally functions, so each TEST_P below checks that both give the same
// answers.
class Coverage : public ::testing::TestWithParam<TallyFn> {
protected:
    Tally run(const std::vector<std::string> &names, const std::vector<component_match> &ms = {}) {
        Names n(names);
        // Preset to a non-null value so that the check below proves the function itself writes
        // nullptr when it returns no groups.
        symbol_group *groups = (symbol_group *)1;
        Tally t{};
        t.n = GetParam()(&n.st, ms.data(), (int32_t)ms.size(), &groups, &t.unattributed);
        if (t.n == 0) { EXPECT_EQ(groups, nullptr); }
        for (int32_t i = 0; i < t.n; i++) {
            // Keys stay under 25 bytes; the last row of KeysAndExclusions shows an underscore at
            // index 24 forms no key.
            EXPECT_LT(strlen(groups[i].name), 25u);
            // emplace fails on a repeated key, so a group listed twice fails here and the message
            // names it.
            EXPECT_TRUE(t.groups.emplace(groups[i].name, groups[i].count).second) << groups[i].name;
        }
        free(groups);
        return t;
    }
};

// Index 0 (tally) is named Production and index 1 (tally_reference) is named Reference.
INSTANTIATE_TEST_SUITE_P(Impl, Coverage, ::testing::Values(&tally, &tally_reference),
                         [](const ::testing::TestParamInfo<TallyFn> &i) {
                             return std::string(i.index == 0 ? "Production" : "Reference");
                         });

}  // namespace

// Checks fixed positions in TOOLCHAIN and that 43 of its entries start with "__"; the range-for
// relies on TOOLCHAIN being an array of known size.
TEST(CoverageToolchain, List) {
    EXPECT_STREQ(TOOLCHAIN[0], "__aeabi");
    EXPECT_STREQ(TOOLCHAIN[25], "__bswap");
    EXPECT_STREQ(TOOLCHAIN[26], "_impure");
    EXPECT_STREQ(TOOLCHAIN[54], "Reset_Handler");
    EXPECT_STREQ(TOOLCHAIN[65], "main");
    EXPECT_STREQ(TOOLCHAIN[71], "abort");
    int dunder = 0;
    for (const char *t : TOOLCHAIN) dunder += strncmp(t, "__", 2) == 0;
    EXPECT_EQ(dunder, 43);
}

TEST_P(Coverage, EmptyList) {
    Tally t = run({});
    EXPECT_EQ(t.n, 0);
    EXPECT_EQ(t.unattributed, 0u);
    symbol_group *groups = (symbol_group *)1;
    uint64_t count = 7;
    // With a null symtab, no matches and zero count, the function still returns 0, nulls the array
    // and resets the count from 7 to 0.
    EXPECT_EQ(GetParam()(nullptr, nullptr, 0, &groups, &count), 0);
    EXPECT_EQ(groups, nullptr);
    EXPECT_EQ(count, 0u);
}

// Which names are counted and which key each one gets, with no matches.
TEST_P(Coverage, KeysAndExclusions) {
    // The rows expect a key to end at the first underscore from index 2 up to index 23, and only
    // in names of at least four bytes: "x_y_z" skips index 1 and gives "x_y_", while "a_bc" gives
    // none. Excluded names still add nothing to the unattributed count.
    struct Row {
        const char *name;
        bool counted;
        const char *key;  // "" joins no group
    };
    const Row rows[] = {
        {"app_main", true, "app_"},
        {"my_func", true, "my_"},
        {"_foo_bar", true, "_foo_"},
        {"x_y_z", true, "x_y_"},
        {"loop", true, ""},
        {"Sensors", true, ""},
        {"a_b", true, ""},
        {"ab_", true, ""},             // shorter than 4
        {"abc_", true, "abc_"},
        {"a_bc", true, ""},            // index 1 is not examined
        {"__errno", false, ""},
        {"__anything_else", false, ""},
        {"_impure_ptr", false, ""},
        {"main", false, ""},
        {"main_loop", false, ""},      // prefix "main"
        {"exit_critical", false, ""},  // prefix "exit"
        {"Reset_Handler", false, ""},
        {"SysTick_Handler", false, ""},
        {"_estack", false, ""},
        {"environ", false, ""},
        {"xTaskCreate", true, ""},
        {"vTaskDelay", true, ""},
        {"prvIdleTask", true, ""},
        {"abcdefghijklmnopqrstuvw_x", true, "abcdefghijklmnopqrstuvw_"},  // "_" at index 23
        {"abcdefghijklmnopqrstuvwx_y", true, ""},                        // "_" at index 24
        {"", true, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Tally t = run({row.name});
        EXPECT_EQ(t.unattributed, row.counted ? 1u : 0u);
        // A single keyed name still forms a one-member group, so a non-empty key expects exactly
        // one group.
        if (row.key[0]) {
            ASSERT_EQ(t.n, 1);
            EXPECT_EQ(t.groups.begin()->first, row.key);
        } else {
            EXPECT_EQ(t.n, 0);
        }
    }
}

TEST_P(Coverage, MatchedRulesClaimTheirNames) {
    std::vector<std::string> names = {"xTaskCreate", "vTaskDelay", "prvIdleTask", "__errno", "app_main"};
    Tally without = run(names);
    // __errno is excluded, leaving four counted names, and only app_main has a key.
    EXPECT_EQ(without.unattributed, 4u);
    EXPECT_EQ(without.n, 1);

    // With FreeRTOS matched, its three names are claimed and app_main alone stays, still in group
    // "app_".
    Tally with = run(names, matches_of({"FreeRTOS"}));
    EXPECT_EQ(with.unattributed, 1u);
    EXPECT_EQ(with.groups, (std::map<std::string, int32_t>{{"app_", 1}}));

    // Shared namespaces: any matched rule may claim a name.
    std::vector<std::string> shared = {"mem_alloc", "ld_word", "gpio_put", "crypto_hash", "NVIC_Enable"};
    EXPECT_EQ(run(shared).unattributed, 5u);
    // Each added rule claims the names in its own namespaces: FatFs takes two of the five, one
    // more rule takes a third, and all four rules together leave none.
    EXPECT_EQ(run(shared, matches_of({"FatFs"})).unattributed, 3u);  // gpio_, crypto_, NVIC_ left
    EXPECT_EQ(run(shared, matches_of({"FatFs", "libsodium"})).unattributed, 2u);
    EXPECT_EQ(run(shared, matches_of({"FatFs", "ESP-IDF", "libsodium", "CMSIS"})).unattributed, 0u);
}

// Signature patterns claim names as prefixes too, whatever their kind.
TEST_P(Coverage, SignaturePatternsClaimAsPrefixes) {
    // drv_open is declared exact yet claims drv_open_ex and drv_open.part.0 too, blk claims
    // blkread, and the namespace claims zz_top, so only drv_close stays unattributed, as a group
    // of one.
    static const fingerprint_sig sigs[] = {{"drv_open", SIG_EXACT, 3, 0}, {"blk", SIG_PREFIX, 3, 2}};
    static const char *const ns[] = {"zz_"};
    static const fingerprint_rule rule = {"Custom", nullptr, nullptr, nullptr, sigs, 2, 6,
                                          nullptr, 0, ns, 1};
    component_match m{};
    m.rule = &rule;
    Tally t = run({"drv_open", "drv_open_ex", "drv_close", "blkread", "zz_top", "drv_open.part.0"}, {m});
    EXPECT_EQ(t.unattributed, 1u);
    EXPECT_EQ(t.groups, (std::map<std::string, int32_t>{{"drv_", 1}}));
}

// 300 keys with two names each, enough to force the group array to grow; every group must end with
// exactly 2.
TEST_P(Coverage, GroupsGrowPastInitialRoom) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; i++) {
        names.push_back("grp" + std::to_string(i) + "_a");
        names.push_back("grp" + std::to_string(i) + "_b");
    }
    Tally t = run(names);
    EXPECT_EQ(t.n, 300);
    EXPECT_EQ(t.unattributed, 600u);
    for (const auto &g : t.groups) EXPECT_EQ(g.second, 2) << g.first;
}

TEST(CoverageFamilies, ListsOnlyRepeatedGroups) {
    // coverage_families lists only keys with at least two names, so motor_ is left out while the
    // unattributed count still covers all four names.
    Names n({"sensor_init", "sensor_read", "sensor_irq", "motor_init"});
    symbol_group dest[12];
    uint64_t unattributed = 0;
    int32_t k = coverage_families(&n.st, nullptr, 0, dest, 12, &unattributed);
    ASSERT_EQ(k, 1);
    EXPECT_STREQ(dest[0].name, "sensor_");
    EXPECT_EQ(dest[0].count, 3);
    EXPECT_EQ(unattributed, 4u);
    EXPECT_EQ(coverage_unattributed(&n.st, nullptr, 0), 4u);

    Names none({"loop", "a"});
    // Preset to 99 to show the count is overwritten even when no group is listed.
    unattributed = 99;
    EXPECT_EQ(coverage_families(&none.st, nullptr, 0, dest, 12, &unattributed), 0);
    EXPECT_EQ(unattributed, 2u);
}

TEST(CoverageFamilies, TwelveLargestInOrder) {
    // Groups g00_ .. g19_ with 2 .. 21 symbols, plus ties and singles.
    std::vector<std::string> names;
    // Group gNN_ gets NN+2 names, so the twelve largest run from g19_ with 21 down to g08_ with
    // 10.
    for (int g = 0; g < 20; g++) {
        char key[8];
        snprintf(key, sizeof key, "g%02d_", g);
        for (int i = 0; i < g + 2; i++) names.push_back(key + std::to_string(i));
    }
    Names n(names);
    symbol_group dest[12];
    uint64_t unattributed = 0;
    int32_t k = coverage_families(&n.st, nullptr, 0, dest, 12, &unattributed);
    ASSERT_EQ(k, 12);
    for (int i = 0; i < 12; i++) {
        char key[8];
        snprintf(key, sizeof key, "g%02d_", 19 - i);
        EXPECT_STREQ(dest[i].name, key);
        EXPECT_EQ(dest[i].count, 21 - i);
    }
    // The unattributed count covers every name, including those in groups past the twelfth.
    EXPECT_EQ(unattributed, names.size());
    EXPECT_EQ(coverage_families(&n.st, nullptr, 0, dest, 3, &unattributed), 3);
    // max caps the number of groups written, and a max of 0 writes none.
    EXPECT_EQ(coverage_families(&n.st, nullptr, 0, dest, 0, &unattributed), 0);

    // Equal counts: ascending byte order, upper case first.
    Names ties({"alpha_1", "Zeta_1", "alpha_2", "Zeta_2", "beta_1", "beta_2", "solo_1"});
    k = coverage_families(&ties.st, nullptr, 0, dest, 12, &unattributed);
    ASSERT_EQ(k, 3);
    EXPECT_STREQ(dest[0].name, "Zeta_");
    EXPECT_STREQ(dest[1].name, "alpha_");
    EXPECT_STREQ(dest[2].name, "beta_");
}

// A negative result puts the first group first: the higher count wins, and equal counts go by
// ascending bytes. "\xC3_x" sorts after "z_", so bytes compare as unsigned.
TEST(CoverageOrder, ByCountDesc) {
    struct Row {
        const char *a;
        int32_t ca;
        const char *b;
        int32_t cb;
        int sign;
    };
    const Row rows[] = {
        {"a_", 5, "b_", 3, -1}, {"a_", 3, "b_", 5, 1}, {"Zeta_", 2, "alpha_", 2, -1},
        {"b_", 2, "a_", 2, 1},  {"a_", 2, "a_", 2, 0}, {"\xC3_x", 2, "z_", 2, 1},
    };
    for (const Row &r : rows) {
        symbol_group x{}, y{};
        strcpy(x.name, r.a);
        x.count = r.ca;
        strcpy(y.name, r.b);
        y.count = r.cb;
        int got = by_count_desc(&x, &y);
        // Only the sign of the comparison is specified, so the result is reduced to -1, 0 or 1.
        EXPECT_EQ((got > 0) - (got < 0), r.sign) << r.a << " " << r.b;
    }
}
