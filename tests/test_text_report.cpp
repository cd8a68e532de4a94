// Text report sections: the detected components and the unattributed
// groups, compared as whole texts.
#include <gtest/gtest.h>

#include "report/text_report.h"
#include "test_report_support.h"

using namespace report_test;

namespace {

// A symtab over fixed names (the report only reads count and names).
struct Names {
    std::vector<std::string> store;
    std::vector<const char *> ptrs;
    symtab st{};
    // st borrows pointers into this object's own strings, so it stays valid only while the object
    // lives and is not moved; cap equals count because nothing is ever appended.
    explicit Names(std::vector<std::string> names) : store(std::move(names)) {
        for (const auto &s : store) ptrs.push_back(s.c_str());
        st.names = ptrs.data();
        st.count = ptrs.size();
        st.cap = ptrs.size();
    }
};

// The default -100 is a marker meaning m.size(); any other count, negative included, reaches the
// report unchanged, so a test can pass a count the vector does not have.
std::string components(const std::vector<component_match> &m, const symtab *syms, int32_t count = -100) {
    return capture([&](FILE *f) {
        fingerprint_report_to(f, m.data(), count == -100 ? (int32_t)m.size() : count, syms);
    });
}

// Closing advice that the coverage report prints after each group listing in the expectations
// below.
const char *const CLOSING =
    "\n  Most of this is normally the firmware's own application code,\n"
    "  which is exactly where it belongs: a bill of materials lists\n"
    "  third-party components, not the product itself.\n\n"
    "  Scan the list for names you do not recognise as your own. Those\n"
    "  are libraries this database does not cover yet. You know your\n"
    "  build; this tool does not.\n";

TEST(TextReport, DetectedComponents) {
    Names syms({"xTaskCreate", "lwip_init", "main"});
    // The heading counts the matches and the scanned line counts syms, not the matches' symbols;
    // the footnote counts matches with no version, here only lwIP.
    const std::string want =
        "\n=== Detected components (2) ===\n"
        "  scanned 3 symbols against 23 rules\n\n"
        "  FreeRTOS            10.4.6        confidence: strong (13/28)\n"
        "      supplier : Amazon Web Services\n"
        "      symbols  : xTaskCreate vTaskStartScheduler pvPortMalloc vTaskDelay vTask\n"
        "      version  : from source path  /home/ci/fw/lib/FreeRTOS-Kernel-10.4.6/tasks.c\n\n"
        "  lwIP                unknown       confidence: adequate (6/21)\n"
        "      supplier : lwIP project\n"
        "      symbols  : lwip_init pbuf_alloc\n\n"
        "  1 component without a version. Versions are recovered from\n"
        "  source paths left in the image, which only works when the\n"
        "  build used a versioned directory. Nothing is guessed: an\n"
        "  absent version is safer than a wrong one in a filing.\n";
    const std::string got = components(example_matches(), &syms.st);
    EXPECT_EQ(got, want) << first_difference(want, got);

    // Clearing the first match's version leaves both matches without one, so the footnote turns
    // plural; with the first match alone every version is present and the footnote vanishes.
    auto two = example_matches();
    two[0].version[0] = '\0';
    EXPECT_NE(components(two, &syms.st).find("  2 components without a version."), std::string::npos);
    EXPECT_EQ(components({example_matches()[0]}, &syms.st).find("without a version"), std::string::npos);
}

TEST(TextReport, StrippedNoneAndNegative) {
    Names none({});
    // With no symbols, the stripped notice replaces the whole list, even though two matches are
    // passed.
    const std::string stripped = components(example_matches(), &none.st);
    EXPECT_EQ(stripped,
              "\n=== Detected components (2) ===\n"
              "  scanned 0 symbols against 23 rules\n\n"
              "  This binary carries no symbol table - it has been stripped.\n"
              "  Symbol fingerprinting cannot see inside it.\n\n"
              "  Use the unstripped .elf from your build directory. That is\n"
              "  the file your toolchain produces before objcopy, and it is\n"
              "  what this tool is meant to read.\n");
    Names some({"foo"});
    // Symbols but no matches give the no-match notice.
    EXPECT_EQ(components({}, &some.st),
              "\n=== Detected components (0) ===\n"
              "  scanned 1 symbols against 23 rules\n\n"
              "  No known components matched.\n"
              "  The firmware may be built from libraries this database does\n"
              "  not cover yet, or from entirely in-house code.\n");
    // A negative count prints just the heading with that number and the scanned line, with no
    // notice at all.
    EXPECT_EQ(components({}, &some.st, -1),
              "\n=== Detected components (-1) ===\n"
              "  scanned 1 symbols against 23 rules\n\n");
}

TEST(TextReport, LongNamesAndVersionsWidenTheLine) {
    Names syms({"x"});
    static const fingerprint_sig sigs[] = {{"abc_init", SIG_EXACT, 4, 0}};
    // The name is longer than the twenty-column field the other rows use, so the columns after it
    // shift right behind two spaces; a null supplier prints as unknown.
    static const fingerprint_rule rule = {"AVeryLongComponentName", nullptr, nullptr, nullptr, sigs, 1, 4,
                                          nullptr, 0, nullptr, 0};
    const std::string got =
        components({make_match(&rule, 4, {"abc_init"}, "2023.10.01-rc1", "/x/y-2023.10.01-rc1/a.c")}, &syms.st);
    EXPECT_NE(got.find("  AVeryLongComponentName  2023.10.01-rc1  confidence: adequate (4/4)\n"), std::string::npos)
        << got;
    EXPECT_NE(got.find("      supplier : unknown\n"), std::string::npos) << got;
}

TEST(TextReport, CoverageGroups) {
    // Nine groups of unattributed names: a_x_ has 10 symbols down to i_x_ with 2.
    std::vector<std::string> names;
    // Group g holds 10 - g names, so the nine groups total 10 + 9 + ... + 2 = 54 symbols.
    for (int g = 0; g < 9; g++)
        for (int i = 0; i < 10 - g; i++) names.push_back(std::string(1, (char)('a' + g)) + "_x_" + std::to_string(i));
    Names nine(names);
    std::string want = "=== Not attributed to any known component ===\n"
                       "  54 of 54 symbols, in 9 groups. Largest 5:\n\n"
                       "      10  a_x_\n"
                       "       9  b_x_\n"
                       "       8  c_x_\n"
                       "       7  d_x_\n"
                       "       6  e_x_\n";
    want += CLOSING;
    // The limit of 5 stops the listing at e_x_; the four smaller groups still count in the 9
    // groups and 54 symbols.
    std::string got = capture([&](FILE *f) { coverage_report(&nine.st, nullptr, 0, 5, f); });
    EXPECT_EQ(got, want) << first_difference(want, got);

    // The last of three groups holds one symbol: counted, never listed.
    Names three({"app_a", "app_b", "app_c", "drv_a", "drv_b", "one_a"});
    want = "=== Not attributed to any known component ===\n"
           "  6 of 6 symbols, in 3 groups. Largest 3:\n\n"
           "       3  app_\n"
           "       2  drv_\n";
    want += CLOSING;
    // The limit 12 exceeds the group count, and the heading says Largest 3 though only the two
    // groups above one symbol get a line.
    got = capture([&](FILE *f) { coverage_report(&three.st, nullptr, 0, 12, f); });
    EXPECT_EQ(got, want) << first_difference(want, got);

    // Everything attributed or ignored: nothing at all.
    Names claimed({"xTaskCreate", "vTaskDelay", "__aeabi_idiv", "main"});
    const auto m = example_matches();
    // One match is passed; the expected output is empty, not even the heading.
    EXPECT_EQ(capture([&](FILE *f) { coverage_report(&claimed.st, m.data(), 1, 12, f); }), "");
    Names empty({});
    // An empty table also prints nothing, unlike the components report, which prints the stripped
    // notice.
    EXPECT_EQ(capture([&](FILE *f) { coverage_report(&empty.st, nullptr, 0, 12, f); }), "");
}

}  // namespace
