// Names from outside the program (an image's symbols, a rule file's names
// and keys, a file found in a folder, a --path-prefix-map value) in every
// format and mode: shown in the forms the reports without --extended give
// them, never as bytes a terminal or a page would act on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "elf_builder.h"

using namespace cli_test;

namespace {

// Each piece an image may hide in a name, and how the text reports and the
// page show it. The page repairs bytes that are not UTF-8 as Latin-1; the
// text reports pass them as they are, as the report without --extended
// always did.
const struct {
    const char *raw, *text, *page;
} HOSTILE[] = {
    {"\x1b[2J", "\\x1b[2J", "<bdi>ab\\x1b[2J_</bdi>"},                        // clears the terminal
    {"\x1b]0;PWNED\x07", "\\x1b]0;PWNED\\x07", "<bdi>ab\\x1b]0;PWNED\\x07_</bdi>"},  // retitles it
    {"\x07", "\\x07", "<bdi>ab\\x07_</bdi>"},
    {"\x7f", "\\x7f", "<bdi>ab\\x7f_</bdi>"},
    {"\r", "\\x0d", "<bdi>ab\\x0d_</bdi>"},
    {"\xc2\x85", "\\u0085", "<bdi>ab\\u0085_</bdi>"},  // C1 NEL as UTF-8
    {"\x9b", "\\x9b", "<bdi>ab\\x9b_</bdi>"},          // C1 CSI as one byte
    {"\xe2\x80\xae", "\\u202e", "<bdi>ab\\u202e_</bdi>"},
    {"\xe2\x81\xa6", "\\u2066", "<bdi>ab\\u2066_</bdi>"},
    {"\xff\xfe", "\xff\xfe", "ab\xc3\xbf\xc3\xbe_"},  // not UTF-8
};

const char *const PWNED_MAP = "/build/=/b\x1b]0;PWNED\x07/";

// What in s a terminal or a page would act on: a control other than the
// line end, DEL, a C1 control (as UTF-8 or, outside UTF-8, as a byte), a
// bidirectional override or isolate; on a page also a byte that is not
// UTF-8. "" when there is none, else the offending piece and its place.
std::string acting(const std::string &s, bool page) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = (unsigned char)s[i];
        const std::string at = " at " + std::to_string(i) + ": ..." + s.substr(i < 40 ? 0 : i - 40, 60);
        if ((b < 0x20 && b != '\n') || b == 0x7F) return "control" + at;
        if (b < 0x80) {
            i++;
            continue;
        }
        size_t n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        unsigned cp = n ? b & (0x7F >> n) : 0;
        for (size_t k = 1; k < n; k++) {
            if (i + k >= s.size() || ((unsigned char)s[i + k] & 0xC0) != 0x80) n = 0;
            else cp = cp << 6 | ((unsigned char)s[i + k] & 0x3F);
        }
        if (n == 0) {
            if (page || b <= 0x9F) return "byte" + at;
            i++;
            continue;
        }
        if (cp <= 0x9F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) return "character" + at;
        i += n;
    }
    return "";
}

// FreeRTOS with a source path, lwIP from two releases (a conflict), the
// names of a rule file's components, and two names for each hostile piece,
// so that each makes a group of the unattributed names.
std::vector<uint8_t> hostile_image() {
    ElfBuilder b;
    b.add_string("/build/FreeRTOS-Kernel-10.4.3/tasks.c");
    b.add_string("/build/lwip-2.1.3/src/core/init.c");
    b.add_string("/build/lwip-2.1.2/src/core/tcp.c");
    std::vector<std::string> names = {"xTaskCreate", "vTaskStartScheduler", "lwip_init", "netif_add", "ev_one"};
    for (int i = 0; i < 9; i++) names.push_back("nm\xe2\x80\xae_op" + std::to_string(i));
    for (const auto &h : HOSTILE) {
        names.push_back(std::string("ab") + h.raw + "_one");
        names.push_back(std::string("ab") + h.raw + "_two");
    }
    b.add_symbols(names);
    return b.build();
}

// A component found under a name with U+009B and U+202E, one missed under
// such a name (its prefix holds U+202E), both with such a supplier.
const char RULES[] = R"({"kestrum_rules": 1, "components": [
  {"name": "evil\u009b2J\u202eokay", "supplier": "s\u202ex", "threshold": 3,
   "signatures": [{"exact": "ev_one", "weight": 3}]},
  {"name": "near\u009bmiss", "threshold": 8,
   "signatures": [{"prefix": "nm\u202e_op", "weight": 4}, {"exact": "nope", "weight": 4}],
   "namespaces": ["nm\u202e_"]}]})";

struct Fixture {
    TempDir dir;
    std::string image, rules;
    Fixture() {
        image = dir / "fw.elf";
        const std::vector<uint8_t> bytes = hostile_image();
        spit(image, std::string(bytes.begin(), bytes.end()));
        rules = dir / "rules.json";
        spit(rules, RULES);
    }
    Result run_with(const std::vector<std::string> &options) const {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--rules", rules, "--path-prefix-map", PWNED_MAP, image});
        return run(args);
    }
};

size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

}  // namespace

TEST(CliVisible, NothingActsInAnyFormatOrMode) {
    Fixture fx;
    for (const char *format : {"text", "html", "cyclonedx", "spdx", "spdx-2.3"})
        for (bool extended : {false, true}) {
            std::vector<std::string> args = {"-f", format, "-v", "-s", "--summary", "--fail-on",
                                             "unversioned,near-miss,conflict"};
            if (extended) args.insert(args.begin(), "--extended");
            if (!extended && std::string(format).compare(0, 4, "spdx") == 0) continue;  // --extended formats
            Result r = fx.run_with(args);
            EXPECT_EQ(r.status, 5) << format << " " << extended << "\n" << r.err;
            EXPECT_EQ(acting(r.out, std::string(format) != "text"), "") << format << " " << extended;
            EXPECT_EQ(acting(r.err, false), "") << format << " " << extended;
        }
}

// The groups, the rule's names and the mapped paths in the text report with
// --extended as in the one without, in its review too.
TEST(CliVisible, TextReportsShowNamesAsTheReportWithout) {
    Fixture fx;
    const Result plain = fx.run_with({}), ext = fx.run_with({"--extended"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(ext.status, 0) << ext.err;
    const size_t review = ext.out.find("=== Review: unattributed");
    ASSERT_NE(review, std::string::npos) << ext.out;
    for (const auto &h : HOSTILE) {
        const std::string line = std::string("       2  ab") + h.text + "_\n";
        EXPECT_NE(plain.out.find(line), std::string::npos) << h.text << "\n" << plain.out;
        EXPECT_NE(ext.out.find(line), std::string::npos) << h.text << "\n" << ext.out;
        EXPECT_NE(ext.out.find(std::string("       2  ab") + h.text + "_", review), std::string::npos) << h.text;
    }
    for (const std::string *out : {&plain.out, &ext.out}) {
        // The name padded as its escape, which is what the terminal shows.
        EXPECT_NE(out->find("\n  evil\\u009b2J\\u202eokay  unknown       confidence: adequate (3/"), std::string::npos)
            << *out;
        EXPECT_NE(out->find("      supplier : s\\u202ex\n"), std::string::npos);
        EXPECT_NE(out->find("from source path  /b\\x1b]0;PWNED\\x07/FreeRTOS-Kernel-10.4.3/tasks.c\n"),
                  std::string::npos);
    }
    EXPECT_NE(ext.out.find("\n  near\\u009bmiss      score "), std::string::npos) << ext.out;
    EXPECT_NE(ext.out.find("unattributed names begin with nm\\u202e_\n"), std::string::npos);
    EXPECT_NE(ext.out.find("  (possible: near\\u009bmiss, below its threshold)\n"), std::string::npos);
}

// The review's table on the page with --extended writes a group as the
// page's own table of groups does.
TEST(CliVisible, ReviewTableShowsNamesAsThePage) {
    Fixture fx;
    const Result plain = fx.run_with({"-f", "html"}), ext = fx.run_with({"--extended", "-f", "html"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(ext.status, 0) << ext.err;
    const size_t review = ext.out.find("<h2>Review</h2>");
    ASSERT_NE(review, std::string::npos);
    for (const auto &h : HOSTILE) {
        const std::string cell = std::string("<td class=\"mono\">") + h.page + "</td><td>2</td>";
        EXPECT_EQ(count(plain.out, cell), 1u) << h.text;
        EXPECT_NE(ext.out.find(cell), std::string::npos) << h.text;
        EXPECT_NE(ext.out.find(cell, review), std::string::npos) << h.text << "\n" << ext.out.substr(review);
    }
    EXPECT_NE(ext.out.find("<tr><td>near\\u009bmiss</td>", review), std::string::npos);
    EXPECT_NE(ext.out.find("possible: near\\u009bmiss, below its threshold", review), std::string::npos);
}

// Every line of the front end that names a file or quotes an argument.
TEST(CliVisible, TerminalLinesShowNamesFromOutside) {
    Fixture fx;
    TempDir folder;
    const std::string hostile = folder / "a\x1b]0;PWNED\x07\x1b[2J.elf";
    const std::string shown = folder.path + "/a\\x1b]0;PWNED\\x07\\x1b[2J.elf";
    spit(hostile, slurp(fx.image));
    spit(folder / "b\x9b.elf", "\x7f" "ELF not one");
    Result r = run({"--summary", "--fail-on", "unversioned,near-miss,conflict", "--rules", fx.rules, folder.path});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("=== " + shown + " ===\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("=== " + folder.path + "/b\\x9b.elf ===\n"), std::string::npos) << r.out;
    for (const std::string &line : {shown + ": 3 components, 1 versioned, ",
                                    "gate: " + shown + ": unversioned: lwIP, evil\\u009b2J\\u202eokay\n",
                                    "gate: " + shown + ": near-miss: near\\u009bmiss (score ",
                                    "error: " + folder.path + "/b\\x9b.elf: That is not an ELF file.",
                                    folder.path + "/b\\x9b.elf: not analysed\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    EXPECT_EQ(acting(r.out, false), "");
    EXPECT_EQ(acting(r.err, false), "");

    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--path-prefix-map", "\x1b[2J", fx.image}, "not '\\x1b[2J'"},
        {{"-f", "\x1b]0;x\x07", fx.image}, "unknown format '\\x1b]0;x\\x07'"},
        {{"--fail-on", "near-miss,\xe2\x80\xae", fx.image}, "unknown gate '\\u202e'"},
        {{"--sbom-author", "\x1b[2J", fx.image}, "not '\\x1b[2J'"},
        {{"--\x1b[2J", fx.image}, "unknown option '--\\x1b[2J'"},
        {{"-v\x9b", fx.image}, "unknown option '-\\x9b' in '-v\\x9b'"},
        {{folder / "gone\x1b[2J.elf"}, "error: " + folder.path + "/gone\\x1b[2J.elf: "},
        {{"-o", folder / "no\x1b[2J/r.txt", fx.image}, "cannot write '" + folder.path + "/no\\x1b[2J/r.txt'"},
        {{"-o", folder / "f\x07", fx.image, fx.image}, "cannot write '" + folder.path + "/f\\x07'"},
        {{"--rules", folder / "r\x1b[2J.json", fx.image}, folder.path + "/r\\x1b[2J.json: cannot open"},
    };
    spit(folder / "f\x07", "not a folder");
    for (const auto &c : cases) {
        Result e = run(c.args);
        EXPECT_NE(e.status, 0) << c.said;
        EXPECT_NE(e.err.find(c.said), std::string::npos) << c.said << "\n" << e.err;
        EXPECT_EQ(acting(e.err, false), "") << c.said;
    }
}

// A rule file's faults quote its keys, names and patterns, and name the
// file: each in its visible form.
TEST(CliVisible, RuleFileMessagesShowKeysAndNames) {
    TempDir dir;
    const std::string image = dir / "fw.elf";
    const std::vector<uint8_t> bytes = hostile_image();
    spit(image, std::string(bytes.begin(), bytes.end()));
    const std::string head = R"({"kestrum_rules": 1, "components": [)";
    const std::string one = R"({"name": "x", "threshold": 1, "signatures": [{"exact": "a", "weight": 1}])";
    const struct {
        std::string file, text, said;
    } cases[] = {
        {"k.json", head + one + R"(, "k\u001b[2J": 1}]})", "unknown key \"k\\x1b[2J\" in a component"},
        {"top.json", R"({"kestrum_rules": 1, "components": [], "\u202e": 1})", "unknown key \"\\u202e\" (expected"},
        {"twice.json", head + R"({"name": "n\u009b", "threshold": 1, "signatures": [{"exact": "a", "weight": 1}]},
                                 {"name": "n\u009b", "threshold": 1, "signatures": [{"exact": "b", "weight": 1}]}]})",
         "the name \"n\\u009b\" is already taken"},
        {"sig.json", head + R"({"name": "y", "threshold": 1, "signatures": [{"exact": "s\u202e", "weight": 1},
                                 {"exact": "s\u202e", "weight": 1}]}]})",
         "\"exact\": \"s\\u202e\" is listed twice"},
        {"raw.json", "{\"kestrum_rules\": 1, \"components\": []} \xe2\x80\xae\x1b[2J", "raw.json:1:"},
        {"a\x1b]0;PWNED\x07.json", "[]", "a\\x1b]0;PWNED\\x07.json:1:1: "},
    };
    for (const auto &c : cases) {
        spit(dir / c.file, c.text);
        Result r = run({"--rules", dir / c.file, image});
        EXPECT_EQ(r.status, 1) << c.file << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.file << "\n" << r.err;
        EXPECT_EQ(acting(r.err, false), "") << c.file << "\n" << r.err;
    }
}
