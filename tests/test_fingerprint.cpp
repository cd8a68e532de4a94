// Fingerprint database contents, matching and confidence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "identify/fingerprint.h"

namespace {

// A symbol list over owned strings, laid out like the reader's.
struct Names {
    // Strings are moved into store before any pointer is taken, and store never grows afterwards,
    // so the c_str pointers collected in ptrs stay valid for as long as this object lives.
    std::vector<std::string> store;
    std::vector<const char *> ptrs;
    symtab st{};
    explicit Names(std::vector<std::string> names) : store(std::move(names)) {
        for (const auto &s : store) ptrs.push_back(s.c_str());
        // An empty list gets a null names pointer with count and cap 0, the same shape the reader
        // leaves for an image without names.
        st.names = ptrs.empty() ? nullptr : ptrs.data();
        st.count = ptrs.size();
        st.cap = ptrs.size();
    }
};

// Linear search by exact name; it gives nullptr when no rule has that name, and the tests that
// dereference the result rely on the rule being in the database.
const fingerprint_rule *rule_named(const char *name) {
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++)
        if (strcmp(FINGERPRINT_DB[i].name, name) == 0) return &FINGERPRINT_DB[i];
    return nullptr;
}

// Returns a pointer into r->sigs itself, so the tests can recognise a signature in a match's
// evidence by pointer identity rather than by text.
const fingerprint_sig *sig_named(const fingerprint_rule *r, const char *pattern) {
    for (int32_t i = 0; i < r->n_sigs; i++)
        if (strcmp(r->sigs[i].pattern, pattern) == 0) return &r->sigs[i];
    return nullptr;
}

using ScanFn = int32_t (*)(const fingerprint_rule *, int32_t, const symtab *, std::vector<component_match> *);

// Every matching test runs against the production path and the plain walk.
class Matching : public ::testing::TestWithParam<ScanFn> {
protected:
    // Builds a symbol list over the names, runs whichever scan the test parameter selects, and
    // checks that the returned count equals the number of matches appended. The defaults scan the
    // built-in database; a custom rule table can be passed instead.
    std::vector<component_match> scan(const std::vector<std::string> &names,
                                      const fingerprint_rule *rules = FINGERPRINT_DB,
                                      int32_t n_rules = FINGERPRINT_DB_COUNT) {
        Names n(names);
        std::vector<component_match> out;
        int32_t count = GetParam()(rules, n_rules, &n.st, &out);
        EXPECT_EQ((size_t)count, out.size());
        return out;
    }
    // Gives the first match whose rule name equals name, or nullptr when that rule did not match.
    const component_match *find(const std::vector<component_match> &ms, const char *name) {
        for (const auto &m : ms)
            if (strcmp(m.rule->name, name) == 0) return &m;
        return nullptr;
    }
};

// Parameter index 0 is fingerprint_scan_rules and index 1 is fingerprint_scan_reference; the name
// generator turns the index into Production or Reference so a failure shows which path broke.
INSTANTIATE_TEST_SUITE_P(Impl, Matching,
                         ::testing::Values(&fingerprint_scan_rules, &fingerprint_scan_reference),
                         [](const ::testing::TestParamInfo<ScanFn> &i) {
                             return std::string(i.index == 0 ? "Production" : "Reference");
                         });

}  // namespace

// What every rule of the database must satisfy. Its contents (every
// weight, pattern, hint and namespace, in order) are compared as a whole
// with the committed dump tests/golden/builtin-rules.json by the
// kestrum-cli test of --print-rules.
TEST(FingerprintDb, RuleShapes) {
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) {
        const fingerprint_rule &r = FINGERPRINT_DB[i];
        SCOPED_TRACE(r.name);
        int total = 0;
        for (int s = 0; s < r.n_sigs; s++) {
            const fingerprint_sig &g = r.sigs[s];
            total += g.weight;
            EXPECT_GE(g.weight, 1);
            EXPECT_LE(g.weight, 5);
            EXPECT_TRUE(g.kind == SIG_EXACT || g.kind == SIG_PREFIX);
            if (g.kind == SIG_EXACT) {
                EXPECT_EQ(g.min_count, 0) << g.pattern;
            } else {
                EXPECT_GE(g.min_count, 1) << g.pattern;
            }
        }
        EXPECT_GE(r.threshold, 4);
        // If the threshold exceeded the sum of weights, even an image hitting every signature of
        // the rule could never match it.
        EXPECT_LE(r.threshold, total) << "a threshold no image can reach";
        EXPECT_NE(r.supplier, nullptr);
        EXPECT_NE(r.purl, nullptr);
        // 12 is the length of "pkg:generic/".
        EXPECT_EQ(strncmp(r.purl, "pkg:generic/", 12), 0);
    }
}

TEST(FingerprintDb, SpecialEntries) {
    // Seven rules carry a CPE-style identifier.
    const char *cpe_rules[][2] = {
        {"FreeRTOS", "amazon:freertos"},   {"lwIP", "lwip_project:lwip"},
        {"Mbed TLS", "arm:mbed_tls"},      {"cJSON", "cjson_project:cjson"},
        {"wpa_supplicant", "w1.fi:wpa_supplicant"}, {"zlib", "zlib:zlib"},
        {"ESP-IDF", "espressif:esp-idf"},
    };
    // This counts every rule with a non-null cpe and requires exactly 7, so giving one more rule a
    // CPE also means adding it to the table above.
    int with_cpe = 0;
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) with_cpe += FINGERPRINT_DB[i].cpe != nullptr;
    EXPECT_EQ(with_cpe, 7);
    for (auto &c : cpe_rules) {
        ASSERT_NE(rule_named(c[0]), nullptr) << c[0];
        EXPECT_STREQ(rule_named(c[0])->cpe, c[1]);
    }

    // The LL drivers search the HAL's own hint array.
    const fingerprint_rule *hal = rule_named("STM32 HAL"), *ll = rule_named("STM32 LL drivers");
    // This compares pointers, not contents: both rules must share one array.
    EXPECT_EQ(ll->version_hints, hal->version_hints);
    EXPECT_STREQ(hal->version_hints[12], "STM32Cube_FW_");

    const fingerprint_rule *rtt = rule_named("SEGGER RTT");
    EXPECT_EQ(rtt->version_hints, nullptr);
    EXPECT_EQ(rtt->n_version_hints, 0);

    const fingerprint_rule *esp = rule_named("ESP-IDF");
    int xt = 0;
    // The ESP-IDF namespace list is expected to hold "xt_" twice.
    for (int32_t i = 0; i < esp->n_namespaces; i++) xt += strcmp(esp->namespaces[i], "xt_") == 0;
    EXPECT_EQ(xt, 2);
    EXPECT_STREQ(esp->namespaces[50], "ppa_");

    EXPECT_STREQ(rule_named("Mbed TLS")->version_hints[2], "mbed TLS ");
    EXPECT_STREQ(rule_named("FatFs")->version_hints[1], "ff");
    EXPECT_STREQ(rule_named("FreeRTOS")->namespaces[29], "prvTimerTask");
    EXPECT_STREQ(rule_named("lwIP")->namespaces[32], "ppp_");
    EXPECT_STREQ(rule_named("newlib")->sigs[1].pattern, "__errno");
    EXPECT_STREQ(rule_named("cJSON")->supplier, "cJSON project");
}

TEST(FingerprintMarks, TenSuffixesInOrder) {
    const char *want[] = {".isra.", ".part.", ".constprop.", ".lto_priv.", ".clone.",
                          ".localalias", ".cold", "$isra$", "$part$", "$constprop$"};
    for (int i = 0; i < 10; i++) EXPECT_STREQ(MARKS[i], want[i]);
}

// Whether one name makes the exact signature "xTaskCreate" hit. Two other
// FreeRTOS signatures lift the rule to its threshold so the match exists
// either way and only the evidence shows the answer.
TEST_P(Matching, ExactTestAndCompilerMarks) {
    struct Row {
        const char *name;
        bool hit;
    };
    // Going by the rows, a name hits when, cut at the earliest position of any mark, it equals the
    // pattern exactly. For example, xTaskCreate.foo.cold is cut at 15 before ".cold", giving
    // xTaskCreate.foo, which misses. xTaskCreate.cold.part.0 is cut at 11 and hits.
    const Row rows[] = {
        {"xTaskCreate", true},
        {"xTaskCreate.part.0", true},
        {"xTaskCreate.cold", true},
        {"xTaskCreate$isra$0", true},
        {"xTaskCreate.constprop.0.isra.0", true},
        {"xTaskCreate.isra.0", true},
        {"xTaskCreate.lto_priv.0", true},
        {"xTaskCreate.clone.3", true},
        {"xTaskCreate.localalias", true},
        {"xTaskCreate$part$1", true},
        {"xTaskCreate$constprop$0", true},
        {"xTaskCreate.coldx", true},           // ".cold" has no trailing dot
        {"xTaskCreate.cold.part.0", true},
        {"xTaskCreateStatic", false},
        {"xTaskCreate_x", false},
        {"xTaskCreatePinnedToCore", false},
        {"xTaskCreat", false},
        {"xTaskCreate.part", false},           // ".part." needs its trailing dot
        {"xTaskCreate.0", false},
        {"xTaskCreateX.part.0", false},        // cut at 12, not 11
        {"xTaskCreate.foo.cold", false},       // earliest mark is too late
        {"xTaskCreate_x.isra.0", false},
        {"xTaskCreatf.part.0", false},         // first L bytes differ
        {"XTaskCreate", false},
        {".part.xTaskCreate", false},
    };
    const fingerprint_rule *freertos = rule_named("FreeRTOS");
    const fingerprint_sig *create = sig_named(freertos, "xTaskCreate");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto ms = scan({"vTaskStartScheduler", row.name, "vTaskSwitchContext"});
        const component_match *m = find(ms, "FreeRTOS");
        ASSERT_NE(m, nullptr);
        bool hit = false;
        // Evidence holds signature pointers, so identity with create tells whether this particular
        // signature hit.
        for (int i = 0; i < m->n_evidence; i++) hit |= m->evidence[i] == create;
        EXPECT_EQ(hit, row.hit);
    }
}

TEST_P(Matching, FreeRtosThreeSymbols) {
    auto ms = scan({"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext"});
    ASSERT_EQ(ms.size(), 1u);
    const component_match &m = ms[0];
    const fingerprint_rule *r = rule_named("FreeRTOS");
    EXPECT_EQ(m.rule, r);
    // The confidence rule pinned in ValuesAndBands is 0.55 plus 0.4 times (score − threshold) /
    // threshold. Under it, the expected 0.75 for score 9 corresponds to a FreeRTOS threshold of 6.
    EXPECT_EQ(m.score, 9);
    EXPECT_EQ(m.total, 28);
    ASSERT_EQ(m.n_evidence, 3);
    // Evidence follows the rule's signature order, sigs[1] to sigs[3], not the order of the names;
    // that is why the reversed list below gives the same match.
    EXPECT_EQ(m.evidence[0], &r->sigs[1]);
    EXPECT_EQ(m.evidence[1], &r->sigs[2]);
    EXPECT_EQ(m.evidence[2], &r->sigs[3]);
    EXPECT_STREQ(m.version, "");
    EXPECT_STREQ(m.source_path, "");
    EXPECT_DOUBLE_EQ(fingerprint_confidence(&m), 0.75);
    EXPECT_EQ(fingerprint_band(fingerprint_confidence(&m)), BAND_GOOD);
    // The same names in any order give the same match.
    auto again = scan({"vTaskSwitchContext", "vTaskStartScheduler", "xTaskCreate"});
    ASSERT_EQ(again.size(), 1u);
    // A bytewise comparison needs both scans to fill every byte of the match the same way, unused
    // evidence slots and padding included.
    EXPECT_EQ(memcmp(&again[0], &m, sizeof m), 0);
}

TEST_P(Matching, PrefixMinCount) {
    const fingerprint_rule *r = rule_named("FreeRTOS");
    const fingerprint_sig *xqueue = sig_named(r, "xQueue");
    struct Row {
        std::vector<std::string> extra;
        bool hit;
    };
    // The rows show this signature needs five names: five with the prefix hit and four miss. The
    // prefix matching is case-sensitive, and each duplicate is counted again.
    const Row rows[] = {
        {{"xQueueA", "xQueueB", "xQueueC", "xQueueD", "xQueueE"}, true},
        {{"xQueueA", "xQueueB", "xQueueC", "xQueueD"}, false},
        {{"xQueue", "xQueueB", "xQueueC", "xQueueD", "xQueueE"}, true},  // the prefix itself counts
        {{"xQueueA", "xQueueA", "xQueueA", "xQueueA", "xQueueA"}, true},  // duplicates count twice
        {{"xQueueA", "xQueueB", "xqueueC", "XQueueD", "xQueu"}, false},
    };
    for (const Row &row : rows) {
        // These two names alone keep FreeRTOS at its threshold, so the match exists in every row
        // and only the evidence differs.
        std::vector<std::string> names = {"vTaskStartScheduler", "vTaskSwitchContext"};
        names.insert(names.end(), row.extra.begin(), row.extra.end());
        auto ms = scan(names);
        const component_match *m = find(ms, "FreeRTOS");
        ASSERT_NE(m, nullptr);
        bool hit = false;
        for (int i = 0; i < m->n_evidence; i++) hit |= m->evidence[i] == xqueue;
        EXPECT_EQ(hit, row.hit) << row.extra[0];
    }
}

TEST_P(Matching, CjsonSevenOfSeven) {
    // One name hits two cJSON signatures at once. cJSON_Delete alone scores 5, so the other
    // signature hit by cJSON_Parse weighs 2 and the rule's total is 7.
    auto ms = scan({"cJSON_Parse"});
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_STREQ(ms[0].rule->name, "cJSON");
    EXPECT_EQ(ms[0].score, 7);
    EXPECT_EQ(ms[0].total, 7);
    EXPECT_EQ(ms[0].n_evidence, 2);
    // One prefix hit alone reaches the threshold.
    auto one = scan({"cJSON_Delete"});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].score, 5);
    // 0.55 means the score equals the threshold, so the cJSON threshold is 5.
    EXPECT_DOUBLE_EQ(fingerprint_confidence(&one[0]), 0.55);
    EXPECT_EQ(fingerprint_band(fingerprint_confidence(&one[0])), BAND_ADEQUATE);
}

TEST_P(Matching, MoreThanEightHitsKeepFirstEight) {
    std::vector<std::string> names = {"xTaskCreatePinnedToCore", "xTaskCreate", "vTaskStartScheduler",
                                      "vTaskSwitchContext", "xQueueGenericSend", "xQueueGenericCreate",
                                      "pvPortMalloc", "vTaskDelay", "xQueueA", "xQueueB", "xQueueC",
                                      "vTaskA", "vTaskB"};
    // Nine hits first: five names begin "xQueue" but only four "vTask".
    names.pop_back();
    // Nine signatures hit here, but only eight evidence slots are kept: the score still adds all
    // nine weights, while the evidence holds sigs[0] to sigs[7].
    auto ms = scan(names);
    const component_match *m = find(ms, "FreeRTOS");
    ASSERT_NE(m, nullptr);
    const fingerprint_rule *r = m->rule;
    EXPECT_EQ(m->score, 25);
    ASSERT_EQ(m->n_evidence, 8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(m->evidence[i], &r->sigs[i]);

    // The fifth vTask name brings the last signature in, raising the score from 25 to 28 (so that
    // signature weighs 3). 28 equals the rule's total, and the evidence stays at the first eight
    // signatures.
    names.push_back("vTaskB");
    ms = scan(names);
    m = find(ms, "FreeRTOS");
    EXPECT_EQ(m->score, 28);
    ASSERT_EQ(m->n_evidence, 8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(m->evidence[i], &r->sigs[i]);
    // Score 28 is far above twice the threshold, so confidence sits at its cap, which is exactly
    // the double 0.55 + 0.4.
    EXPECT_EQ(fingerprint_confidence(m), 0.55 + 0.4);

    auto sp = scan({"RCC_GetClocksFreq", "TIM_TimeBaseInit", "FLASH_WaitForLastOperation",
                    "RCC_APB1PeriphClockCmd", "RCC_AHB1PeriphClockCmd", "SPI_I2S_DeInit", "TIM_ICInit",
                    "NVIC_Init", "GPIO_Init", "DMA_Init"});
    const component_match *s = find(sp, "STM32 Standard Peripheral Library");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->score, 25);
    EXPECT_EQ(s->n_evidence, 8);
    // The cap of eight evidence entries holds for this rule too, with NVIC_Init as the last entry
    // kept.
    EXPECT_STREQ(s->evidence[7]->pattern, "NVIC_Init");
}

TEST_P(Matching, OrderFollowsDatabaseNotStrength) {
    std::vector<std::string> names = {"esp_restart", "esp_wifi_init", "esp_timer_init"};
    for (int i = 0; i < 20; i++) names.push_back("esp_fn" + std::to_string(i));
    names.insert(names.end(), {"xTaskCreate", "vTaskDelay", "pvPortMalloc", "cJSON_Parse"});
    // The matches come out in database order: FreeRTOS with score 7 precedes ESP-IDF with score
    // 10, and cJSON falls between them.
    auto ms = scan(names);
    ASSERT_EQ(ms.size(), 3u);
    EXPECT_STREQ(ms[0].rule->name, "FreeRTOS");
    EXPECT_EQ(ms[0].score, 7);
    EXPECT_STREQ(ms[1].rule->name, "cJSON");
    EXPECT_STREQ(ms[2].rule->name, "ESP-IDF");
    EXPECT_EQ(ms[2].score, 10);
}

TEST_P(Matching, EmptyListMatchesNothing) {
    EXPECT_TRUE(scan({}).empty());
    // Empty and unrelated names reach no threshold, and a null symbol list through
    // fingerprint_scan reports zero matches.
    EXPECT_TRUE(scan({"", "a", "_", "main"}).empty());
    component_match out[64];
    EXPECT_EQ(fingerprint_scan(nullptr, out), 0);
}

// Stored kinds other than 0 and 1 act as prefixes; a min_count below 1 acts
// as 1; a threshold is reached inclusively.
TEST_P(Matching, CustomRuleSemantics) {
    // Fields are pattern, kind, weight, min_count. With threshold 6 and weight 2 each, all three
    // signatures must hit: score 6 reaches 6, so the threshold counts as reached inclusively.
    static const fingerprint_sig sigs[] = {
        {"abc", 7, 2, 0},        // odd kind: a prefix, min_count 0 counts as 1
        {"def", SIG_PREFIX, 2, -3},
        {"ghi", SIG_EXACT, 2, 99},  // min_count plays no part on an exact signature
    };
    static const char *const ns[] = {"abc"};
    static const fingerprint_rule rule = {"Custom", nullptr, nullptr, nullptr, sigs, 3, 6,
                                          nullptr, 0, ns, 1};
    auto ms = scan({"abcd", "defg", "ghi"}, &rule, 1);
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].score, 6);
    EXPECT_EQ(ms[0].n_evidence, 3);
    // ghij misses the exact "ghi", and "ab" is shorter than the prefix "abc"; either loss leaves
    // the score at 4, below the threshold.
    EXPECT_TRUE(scan({"abcd", "defg", "ghij"}, &rule, 1).empty());
    EXPECT_TRUE(scan({"ab", "defg", "ghi"}, &rule, 1).empty());
}

TEST(FingerprintConfidence, ValuesAndBands) {
    struct Row {
        int threshold, score;
        double rounded;
        confidence_band band;
    };
    // Rows follow 0.55 + 0.4 × (score − threshold) / threshold, capped at 0.95. Bands are:
    // ADEQUATE below 0.7, GOOD from 0.7 to below 0.9, STRONG from 0.9. For example, threshold 6
    // and score 8 give 0.55 + 0.4 × 2/6 ≈ 0.68, so ADEQUATE.
    const Row rows[] = {
        {4, 4, 0.55, BAND_ADEQUATE}, {4, 5, 0.65, BAND_ADEQUATE}, {4, 6, 0.75, BAND_GOOD},
        {4, 7, 0.85, BAND_GOOD},     {4, 8, 0.95, BAND_STRONG},   {4, 13, 0.95, BAND_STRONG},
        {5, 5, 0.55, BAND_ADEQUATE}, {5, 6, 0.63, BAND_ADEQUATE}, {5, 7, 0.71, BAND_GOOD},
        {5, 8, 0.79, BAND_GOOD},     {5, 9, 0.87, BAND_GOOD},     {5, 10, 0.95, BAND_STRONG},
        {6, 6, 0.55, BAND_ADEQUATE}, {6, 7, 0.62, BAND_ADEQUATE}, {6, 8, 0.68, BAND_ADEQUATE},
        {6, 9, 0.75, BAND_GOOD},     {6, 10, 0.82, BAND_GOOD},    {6, 11, 0.88, BAND_GOOD},
        {6, 12, 0.95, BAND_STRONG},  {6, 18, 0.95, BAND_STRONG},
        {0, 1, 0.55, BAND_ADEQUATE}, {-2, 2, 0.95, BAND_STRONG},  // threshold below 1 acts as 1
    };
    for (const Row &row : rows) {
        fingerprint_rule rule{};
        rule.threshold = row.threshold;
        component_match m{};
        m.rule = &rule;
        m.score = row.score;
        double c = fingerprint_confidence(&m);
        SCOPED_TRACE(std::to_string(row.threshold) + "/" + std::to_string(row.score));
        EXPECT_NEAR(c, row.rounded, 0.005);
        EXPECT_EQ(fingerprint_band(c), row.band);
        // At score equal to threshold the result must be exactly 0.55, not just close to it.
        if (row.score == row.threshold) { EXPECT_EQ(c, 0.55); }
        // The positive-threshold guard matters: the row {0,1} would satisfy 1 ≥ 0, yet its
        // threshold acts as 1 and its confidence is 0.55, not the cap.
        if (row.score >= 2 * row.threshold && row.threshold > 0) { EXPECT_EQ(c, 0.55 + 0.4); }
    }
    // The cap is the sum 0.55 + 0.4, which in double is not the literal 0.95, so the exact
    // comparisons above are written with that sum.
    EXPECT_EQ(0.55 + 0.4, 0.9500000000000001);
}

TEST(FingerprintConfidence, BandLimitsInclusive) {
    // Both band limits are inclusive on their upper side: 0.9 is already STRONG and 0.7 already
    // GOOD.
    EXPECT_EQ(fingerprint_band(0.9), BAND_STRONG);
    EXPECT_EQ(fingerprint_band(0.8999999999), BAND_GOOD);
    EXPECT_EQ(fingerprint_band(0.7), BAND_GOOD);
    EXPECT_EQ(fingerprint_band(0.6999999999), BAND_ADEQUATE);
    EXPECT_EQ(fingerprint_band(0.0), BAND_ADEQUATE);
    EXPECT_EQ(fingerprint_band(1.0), BAND_STRONG);
}
