// kestrum-cli with rule files: --rules adds components to every format, a
// faulty file stops the run before any scan, --print-rules writes the
// database to start a rule file from.
#include <gtest/gtest.h>

#include <string>

#include "cli_test_support.h"
#include "identify/rules_json.h"
#include "test_report_support.h"

using namespace cli_test;

namespace {

std::string source(const char *name) { return std::string(KESTRUM_SOURCE_DIR) + "/" + name; }

}  // namespace

TEST(CliRules, UserComponentInEveryFormat) {
    PinnedEpoch epoch;
    const std::string fw = source("samples/config-loader.elf"), rule = source("samples/rules/libyaml.json");
    Result text = run({"--rules", rule, fw});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find("scanned 783 symbols against 24 rules"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  libyaml             0.2.5         confidence: strong (14/14)\n"
                            "      supplier : YAML project\n"),
              std::string::npos)
        << text.out;
    Result html = run({"-f", "html", "--rules", rule, fw});
    EXPECT_NE(html.out.find("<strong>libyaml</strong>"), std::string::npos);
    Result sbom = run({"--rules", rule, "-f", "cyclonedx", fw});
    EXPECT_NE(sbom.out.find("{ \"name\": \"kestrum:rule-file\", \"value\": \"" + rule + "\" }"), std::string::npos);

    // The other SBOM formats: the declared licence, with the file as its source.
    const std::string source_line = "the rule file " + rule;
    for (const char *fmt : {"spdx", "spdx-2.3"}) {
        Result doc = run({"--rules", rule, "-f", fmt, fw});
        EXPECT_EQ(doc.status, 0) << fmt << doc.err;
        EXPECT_NE(doc.out.find(source_line), std::string::npos) << fmt;
        EXPECT_NE(doc.out.find("\"MIT\""), std::string::npos) << fmt;
    }
    Result ext = run({"--rules", rule, "--extended", "-f", "cyclonedx", fw});
    EXPECT_NE(ext.out.find("\"value\": \"" + source_line + "\""), std::string::npos);
    // The built-in newlib, matched through the set that holds the file's
    // rule too, is still known as built-in by its position: listed once.
    // The text report lists the file's component too, and counts its rule.
    for (const char *fmt : {"cyclonedx", "html", "text"}) {
        Result doc = run({"--rules", rule, "--extended", "-f", fmt, fw});
        const bool html = std::string(fmt) == "html", text = std::string(fmt) == "text";
        // The page's table of components, before its section on the extended evidence.
        const std::string part = html   ? doc.out.substr(0, doc.out.find("<h2>Not attributed</h2>"))
                                 : text ? doc.out.substr(0, doc.out.find("=== Not attributed"))
                                        : doc.out;
        const std::string name = html ? "<strong>newlib</strong>" : text ? "  newlib " : "\"name\": \"newlib\"";
        size_t n = 0;
        for (size_t at = part.find(name); at != std::string::npos; at = part.find(name, at + 1)) n++;
        EXPECT_EQ(n, 1u) << fmt;
        EXPECT_NE(part.find(html   ? "<strong>libyaml</strong>"
                            : text ? "  libyaml             0.2.5         confidence: strong (14/14)\n"
                                   : "\"name\": \"libyaml\""),
                  std::string::npos)
            << fmt << part;
        if (text) {
            EXPECT_NE(part.find("against 24 rules, with the extended analysis"), std::string::npos) << part;
        }
    }

    // The same file twice: its names clash with its own first reading.
    Result twice = run({"--rules", rule, "--rules", rule, fw});
    EXPECT_EQ(twice.status, CLI_USAGE);
    EXPECT_EQ(twice.out, "");
    EXPECT_NE(twice.err.find(rule + ":5:15: the name \"libyaml\" is already taken by a component of " + rule),
              std::string::npos)
        << twice.err;
}

TEST(CliRules, FaultsStopTheRun) {
    TempDir dir;
    const std::string bad = dir / "rules.json", report = dir / "report.txt";
    spit(bad, "{\"kestrum_rules\": 1, \"components\": [\n  {\"name\": \"x\", \"threshold\": 1,\n"
              "   \"signatures\": [{\"exact\": \"x_init\", \"weight\": 0}]}]}\n");
    Result r = run({"--rules", bad, "-o", report, source("samples/weather-node.elf")});
    EXPECT_EQ(r.status, CLI_USAGE);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bad + ":3:49: \"weight\" must be a whole number from 1 to 10\n");
    EXPECT_EQ(slurp(report), "<missing>");  // no scan, no report

    Result missing = run({"--rules", dir / "none.json", source("samples/weather-node.elf")});
    EXPECT_EQ(missing.status, CLI_USAGE);
    EXPECT_EQ(missing.err, dir / "none.json" + ": cannot open the rule file: No such file or directory\n");
    Result no_value = run({"--rules"});
    EXPECT_EQ(no_value.status, CLI_USAGE);
    EXPECT_EQ(no_value.err, "error: --rules needs a value\n");
}

// The whole built-in database as --print-rules writes it, against the
// committed dump: every name, supplier, identifier, threshold, signature
// (kind, pattern, weight, need), version hint and namespace, in order. A
// change to the database shows here as a diff to review; after a wanted
// one, `build/cli/kestrum-cli --print-rules > tests/golden/builtin-rules.json`.
TEST(CliRules, PrintRules) {
    Result r = run({"--print-rules"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string want = slurp(source("tests/golden/builtin-rules.json"));
    EXPECT_TRUE(r.out == want) << report_test::first_difference(want, r.out);
    loaded_rules set;
    rules_init(&set, false);
    std::vector<std::string> msgs;
    EXPECT_EQ(rules_add_json(&set, "-", r.out.data(), r.out.size(), &msgs), 0);
    EXPECT_EQ((int32_t)set.set.owned.size(), FINGERPRINT_DB_COUNT);
    Result to_file = run({"--print-rules", "-o", "/tmp/x.json"});
    EXPECT_EQ(to_file.status, CLI_USAGE);
    EXPECT_EQ(to_file.out, "");
}
