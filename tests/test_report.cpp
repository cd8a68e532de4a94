// HTML writer: the reference row, the page's one-line shape and style sheet,
// the optional pieces, escaping and UTF-8 repair of every scanned text, and
// the pages checked by the HTML validator.
#include <gtest/gtest.h>

#include "report/report.h"
#include "test_report_support.h"

using namespace report_test;

namespace {

// Groups default to none; an empty vector passes a count of 0 with whatever data() yields.
std::string page(const report_subject &s, const std::vector<component_match> &m,
                 const std::vector<symbol_group> &g = {}) {
    return capture([&](FILE *f) {
        report_write_html(f, &s, m.data(), (int32_t)m.size(), g.data(), (int32_t)g.size());
    });
}

bool has(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

// Each needle is the opening of one optional piece, so tests can check both that it stands and
// that it is absent.
const char *const NO_COMPONENTS =
    "<p class=\"none\">No components from this tool's database were identified in the image.</p>";
const char *const COMPONENT_TABLE = "<table><thead><tr><th>Component</th>";
const char *const GROUP_TABLE = "<table><thead><tr><th>Symbol group</th>";
const char *const VERSIONS_NOTICE = "<div class=\"notice\"><strong>Versions not determined";
const char *const OWN_CODE_NOTICE = "<div class=\"notice\">Most unattributed symbols";

TEST(HtmlReport, ReferenceRowAndPageShape) {
    // 1738311300 is exactly 2025-01-31 08:15:00 UTC, the stamp checked below.
    EpochGuard epoch("1738311300");
    const std::string p = page(example_subject(), example_matches());
    // FreeRTOS shows its five evidence patterns joined by ", ", its version in a mono cell, the
    // purl with "@10.4.6", and 13 points against the 6 needed, which is Strong.
    EXPECT_TRUE(has(p, "<tr><td><strong>FreeRTOS</strong><div class=\"ev\">xTaskCreate, vTaskStartScheduler, "
                       "pvPortMalloc, vTaskDelay, vTask</div></td><td class=\"mono\">10.4.6</td><td>Amazon Web "
                       "Services</td><td class=\"mono\">pkg:generic/freertos@10.4.6</td><td><span class=\"pill "
                       "hi\">Strong</span> <span class=\"ev\">13 pts, 6 needed</span></td></tr>"));
    // Without a version the cell reads "not determined", the purl drops the "@" part, and 6 of 6
    // needed is Adequate.
    EXPECT_TRUE(has(p, "<tr><td><strong>lwIP</strong><div class=\"ev\">lwip_init, pbuf_alloc</div></td><td "
                       "class=\"none\">not determined</td><td>lwIP project</td><td "
                       "class=\"mono\">pkg:generic/lwip</td><td><span class=\"pill lo\">Adequate</span> <span "
                       "class=\"ev\">6 pts, 6 needed</span></td></tr>"));
    // rfind at position 0 is a starts-with test.
    EXPECT_EQ(p.rfind("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">", 0), 0u);
    EXPECT_EQ(p.find('\n'), p.size() - 1) << "one line, ending in the only line feed";
    const size_t css = p.find("<style>") + 7;
    // The sheet between the tags is fixed at 1781 bytes; any change to the style sheet must update
    // this count.
    EXPECT_EQ(p.find("</style>") - css, 1781u);
    EXPECT_EQ(p.compare(css, 24, "*{box-sizing:border-box}"), 0);
    EXPECT_TRUE(has(p, "<p class=\"sub\">Firmware component inventory &middot; generated 2025-01-31 08:15 UTC</p>"));
    // Only the part after the last backslash of the subject's path is shown, and the subject's
    // machine value 0x28 prints as ARM 32-bit.
    EXPECT_TRUE(has(p, "<dt>File</dt><dd class=\"mono\">sensor.elf</dd><dt>Size</dt><dd>482304 bytes</dd>"
                       "<dt>Architecture</dt><dd>ARM 32-bit</dd>"));
    EXPECT_TRUE(has(p, "<p class=\"sub\">1930 of 2817 symbols could not be attributed"));
    // One of two because lwIP has no version.
    EXPECT_TRUE(has(p, "<div class=\"notice\"><strong>Versions not determined for 1 of 2 components.</strong>"));
}

// Which optional pieces stand on the page, scan by scan.
TEST(HtmlReport, OptionalPieces) {
    EpochGuard epoch("0");
    const auto ex = example_matches();
    const component_match zlib = make_match(rule_named("zlib"), 8, {}, "1.2.13", "/src/zlib-1.2.13/inflate.c");
    const std::vector<symbol_group> groups = {{"app_", 40}, {"drv_", 3}};
    struct Row {
        const char *what;
        std::vector<component_match> matches;
        std::vector<symbol_group> groups;
        bool none_paragraph, component_table, versions_notice, group_table;
        const char *notice;
    };
    // No matches gives the none paragraph and no component table; all versioned gives no notice;
    // two unversioned of three gives "2 of 3"; the group table follows only from non-empty groups.
    const Row rows[] = {
        {"no matches", {}, groups, true, false, false, true, nullptr},
        {"all versioned", {ex[0], zlib}, {}, false, true, false, false, nullptr},
        {"one of three versioned", {ex[0], ex[1], make_match(rule_named("zlib"), 8, {})}, groups, false, true, true,
         true, "Versions not determined for 2 of 3 components."},
    };
    for (const auto &r : rows) {
        const std::string p = page(example_subject(), r.matches, r.groups);
        EXPECT_EQ(has(p, NO_COMPONENTS), r.none_paragraph) << r.what;
        EXPECT_EQ(has(p, COMPONENT_TABLE), r.component_table) << r.what;
        EXPECT_EQ(has(p, VERSIONS_NOTICE), r.versions_notice) << r.what;
        EXPECT_EQ(has(p, GROUP_TABLE), r.group_table) << r.what;
        // The Not attributed heading and the own-code notice stand on every row, with or without
        // groups.
        EXPECT_TRUE(has(p, std::string("<h2>Not attributed</h2><p class=\"sub\">")));
        EXPECT_TRUE(has(p, OWN_CODE_NOTICE)) << r.what << ": the notice stands without a group table too";
        if (r.notice) {
            EXPECT_TRUE(has(p, r.notice)) << r.what;
        }
    }
    const std::string p = page(example_subject(), {}, groups);
    // Groups print in the order given, prefix in a mono cell and count beside it.
    EXPECT_TRUE(has(p, "<tbody><tr><td class=\"mono\">app_</td><td>40</td></tr><tr><td class=\"mono\">drv_</td>"
                       "<td>3</td></tr></tbody></table>"));
    // A negative count is no components.
    report_subject s = example_subject();
    // Null arrays with count -1 give the same paragraph as no matches.
    EXPECT_TRUE(has(capture([&](FILE *f) { report_write_html(f, &s, nullptr, -1, nullptr, -1); }), NO_COMPONENTS));
}

TEST(HtmlReport, FivePatternsAtMostAndEveryBand) {
    EpochGuard epoch("0");
    const fingerprint_rule *many = rule_named("FreeRTOS");
    ASSERT_GE(many->n_sigs, 8);
    component_match eight = make_match(many, 12, {});
    // Eight evidence entries are set directly, the most make_match would keep.
    for (int i = 0; i < 8; i++) eight.evidence[i] = &many->sigs[i];
    eight.n_evidence = 8;
    const std::string p = page(example_subject(), {eight});
    std::string five;
    for (int i = 0; i < 5; i++) five += std::string(i ? ", " : "") + many->sigs[i].pattern;
    EXPECT_TRUE(has(p, "<div class=\"ev\">" + five + "</div>")) << five;
    // Only the first five patterns are shown; the sixth must not appear anywhere on the page.
    EXPECT_FALSE(has(p, many->sigs[5].pattern));

    // FreeRTOS needs 6: 6 is adequate, 9 good, 12 strong.
    const fingerprint_rule *rtos = rule_named("FreeRTOS");
    // Scores sit on each side of the boundaries 9 and 12 for a rule needing 6, plus one far above.
    const struct { int32_t score; const char *pill; } bands[] = {
        {6, "<span class=\"pill lo\">Adequate</span>"}, {8, "<span class=\"pill lo\">Adequate</span>"},
        {9, "<span class=\"pill me\">Good</span>"},     {11, "<span class=\"pill me\">Good</span>"},
        {12, "<span class=\"pill hi\">Strong</span>"},  {28, "<span class=\"pill hi\">Strong</span>"},
    };
    for (const auto &b : bands)
        EXPECT_TRUE(has(page(example_subject(), {make_match(rtos, b.score, {})}), b.pill)) << b.score;
}

TEST(HtmlReport, MissingSupplierAndPurlShowDashes) {
    EpochGuard epoch("0");
    static const fingerprint_sig sigs[] = {{"abc_init", SIG_EXACT, 4, 0}};
    static const fingerprint_rule bare = {"Bare", nullptr, nullptr, nullptr, sigs, 1, 4, nullptr, 0, nullptr, 0};
    const std::string p = page(example_subject(), {make_match(&bare, 4, {"abc_init"}, "2.0")});
    // The missing supplier prints the em dash as raw UTF-8 bytes, the missing purl as the &mdash;
    // entity.
    EXPECT_TRUE(has(p, "<td class=\"mono\">2.0</td><td>\xE2\x80\x94</td><td class=\"mono\">&mdash;</td>"));
}

TEST(HtmlReport, EveryScannedTextIsEscaped) {
    EpochGuard epoch("0");
    static const fingerprint_sig sigs[] = {{"a<b>&c", SIG_EXACT, 4, 0}};
    static const fingerprint_rule odd = {"R&D \"<lib>\" 'x'", "S&S <x>", "pkg:generic/a&b", nullptr, sigs, 1, 4,
                                         nullptr, 0, nullptr, 0};
    report_subject s = example_subject();
    s.path = "D:\\fw/build\\a&b<\"c\">'d'.elf";
    // The path mixes both separators; only the part after the last one, "a&b<\"c\">'d'.elf",
    // reaches the File cell.
    const std::string p = page(s, {make_match(&odd, 4, {"a<b>&c"}, "1<2>\"'&")}, {{"x&y<_", 5}});
    // Each of & < > " ' becomes &amp; &lt; &gt; &quot; &#39; in the path, name, evidence, version,
    // supplier, purl with its "@version", and group prefix.
    const char *const want[] = {
        "<dd class=\"mono\">a&amp;b&lt;&quot;c&quot;&gt;&#39;d&#39;.elf</dd>",
        "<strong>R&amp;D &quot;&lt;lib&gt;&quot; &#39;x&#39;</strong>",
        "<div class=\"ev\">a&lt;b&gt;&amp;c</div>",
        "<td class=\"mono\">1&lt;2&gt;&quot;&#39;&amp;</td>",
        "<td>S&amp;S &lt;x&gt;</td>",
        "<td class=\"mono\">pkg:generic/a&amp;b@1&lt;2&gt;&quot;&#39;&amp;</td>",
        "<td class=\"mono\">x&amp;y&lt;_</td>",
    };
    for (const char *w : want) EXPECT_TRUE(has(p, w)) << w;
}

TEST(HtmlReport, NonAsciiTextsBecomeValidUtf8) {
    EpochGuard epoch("0");
    report_subject s = example_subject();
    // 0xE9 becomes C3 A9, the valid euro sign stays as it is, and the stray 0xFF becomes C3 BF, so
    // bytes that are not UTF-8 are read as Latin-1.
    s.path = "C:\\fw\\caf\xe9-\xe2\x82\xac-\xff.elf";  // Latin-1, valid UTF-8, a stray byte
    const std::string p = page(s, {}, {{"gr\xfc\xdf_", 3}});
    EXPECT_TRUE(has(p, "<dd class=\"mono\">caf\xc3\xa9-\xe2\x82\xac-\xc3\xbf.elf</dd>"));
    EXPECT_TRUE(has(p, "<td class=\"mono\">gr\xc3\xbc\xc3\x9f_</td>"));
}

TEST(HtmlReport, Timestamp) {
    // A non-number, a negative value and one too large for a date all fall back to 1970;
    // 1738311359 is 59 seconds past 08:15 and still prints 08:15, so seconds are dropped.
    const struct { const char *env, *stamp; } rows[] = {
        {"0", "generated 1970-01-01 00:00 UTC</p>"},
        {"x", "generated 1970-01-01 00:00 UTC</p>"},
        {"1738311359", "generated 2025-01-31 08:15 UTC</p>"},
        {"-86400", "generated 1970-01-01 00:00 UTC</p>"},
        {"9223372036854775807", "generated 1970-01-01 00:00 UTC</p>"},
    };
    for (const auto &r : rows) {
        EpochGuard epoch(r.env);
        EXPECT_TRUE(has(page(example_subject(), {}), r.stamp)) << r.env;
    }
}

TEST(HtmlReport, TwoSavesOfTheSameScanAreIdentical) {
    EpochGuard epoch("1700000000");
    const std::vector<symbol_group> g = {{"app_", 7}};
    // Same inputs and epoch give byte-identical pages, so nothing else that varies between calls
    // reaches the output.
    EXPECT_EQ(page(example_subject(), example_matches(), g), page(example_subject(), example_matches(), g));
}

TEST(HtmlReport, PagesPassTheValidator) {
    EpochGuard epoch("1738311300");
    static const fingerprint_sig sigs[] = {{"a<b>&c", SIG_EXACT, 4, 0}};
    static const fingerprint_rule odd = {"R&D \"<lib>\" 'x' caf\xe9", nullptr, nullptr, nullptr, sigs, 1, 4,
                                         nullptr, 0, nullptr, 0};
    // One page joins escaping, Latin-1 repair and every optional piece; the other is the bare
    // no-match page.
    report_subject hostile = example_subject();
    hostile.path = "D:\\fw/x&<\"y\">'\xe9\xe2\x82\xac.elf";
    auto ex = example_matches();
    ex.push_back(make_match(&odd, 4, {"a<b>&c"}, "1<2>"));
    const std::vector<symbol_group> groups = {{"app_", 40}, {"x&y<_", 5}, {"gr\xfc_", 2}};
    ScratchFiles files;
    files.add("report-none.html", page(example_subject(), {}));
    files.add("report-full.html", page(hostile, ex, groups));

    const std::string validator = tool("validate-html");
    // A skip is not a failure, so the ScratchFiles destructor still removes the files written
    // above.
    if (validator.empty()) GTEST_SKIP() << "validate-html is not available here";
    std::string log;
    // The validator's exit status 0 means every file passed; its combined output is shown on
    // failure.
    EXPECT_EQ(run(validator + files.args(), &log), 0) << log;
}

}  // namespace
