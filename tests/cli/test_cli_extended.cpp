// kestrum-cli --extended on the committed samples: the versions the images
// state, their sources in every format, valid and reproducible documents;
// and the default outputs, which the switch must leave alone.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"

using namespace cli_test;

namespace {

std::string sample(const char *name) { return std::string(KESTRUM_SOURCE_DIR) + "/samples/" + name; }

// name -> version of each component in an extended CycloneDX document.
std::map<std::string, std::string> components(const nlohmann::json &doc) {
    std::map<std::string, std::string> m;
    for (const auto &c : doc["components"]) m[c["name"]] = c.value("version", "");
    return m;
}

}  // namespace

TEST(CliExtended, SamplesStateTheirVersions) {
    PinnedEpoch epoch;
    TempDir dir;
    // update-gateway: Debian's prebuilt libraries keep no source paths, but
    // zlib's copyright string and libsodium's version function state theirs.
    Result text = run_program(KESTRUM_CLI, {"--extended", sample("update-gateway.elf")});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  zlib                1.2.13"), std::string::npos) << text.out;
    // The version line of the report without the switch, naming the
    // statement and where it lies.
    EXPECT_NE(text.out.find("version  : from version string at .rodata+0x"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  libsodium           1.0.18"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("version  : from version function sodium_version_string (.text+0x"), std::string::npos)
        << text.out;

    const std::string gw = dir / "gw.json", wn = dir / "wn.json";
    ASSERT_EQ(run_program(KESTRUM_CLI, {"--extended", "-f", "cyclonedx", "-o", gw, sample("update-gateway.elf")}).status, 0);
    ASSERT_EQ(run_program(KESTRUM_CLI, {"--extended", "-f", "cyclonedx", "-o", wn, sample("weather-node.elf")}).status, 0);
    nlohmann::json g = nlohmann::json::parse(slurp(gw)), w = nlohmann::json::parse(slurp(wn));
    EXPECT_EQ(components(g), (std::map<std::string, std::string>{{"zlib", "1.2.13"}, {"libsodium", "1.0.18"}}));
    // weather-node: the versions of the default scan, and newlib still none.
    EXPECT_EQ(components(w), (std::map<std::string, std::string>{{"lwIP", "2.1.3"},
                                                                  {"Mbed TLS", "2.28.3"},
                                                                  {"newlib", ""},
                                                                  {"cJSON", "1.7.15"},
                                                                  {"nanopb", "0.4.7"},
                                                                  {"zlib", "1.2.13"}}));
    // The document says the extended analysis was used, and each component
    // lists its methods and where they were read.
    bool said = false;
    for (const auto &p : g["metadata"]["component"]["properties"])
        if (p["name"] == "kestrum:extended-analysis") said = true;
    EXPECT_TRUE(said);
    const auto &zlib = g["components"][0];
    ASSERT_EQ(zlib["name"], "zlib");
    EXPECT_GT(zlib["evidence"]["identity"][0]["methods"].size(), 3u);
    EXPECT_EQ(zlib["evidence"]["identity"][1]["field"], "version");
    EXPECT_FALSE(zlib["evidence"]["occurrences"].empty());
    for (const auto &o : zlib["evidence"]["occurrences"]) EXPECT_TRUE(o["location"].is_string());

    // Reproducible: the same image, the same bytes.
    const std::string gw2 = dir / "gw2.json";
    ASSERT_EQ(run_program(KESTRUM_CLI, {"--extended", "-f", "cyclonedx", "-o", gw2, sample("update-gateway.elf")}).status, 0);
    EXPECT_EQ(slurp(gw), slurp(gw2));

    const std::string html = dir / "wn.html";
    ASSERT_EQ(run_program(KESTRUM_CLI, {"--extended", "-f", "html", "-o", html, sample("update-gateway.elf")}).status, 0);
    EXPECT_NE(slurp(html).find("Extended analysis"), std::string::npos);
    EXPECT_NE(slurp(html).find("from version function"), std::string::npos);

    std::string v = validator();
    if (v.empty()) GTEST_SKIP() << "validate-cyclonedx not found in " << KESTRUM_TOOLS_DIR;
    std::string cmd = v + " '" + gw + "' '" + wn + "' > /dev/null";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}

TEST(CliExtended, CompilationUnitsClaimTheirLocals) {
    // Without the switch libsodium's static helpers are the largest groups
    // left over; with it they count under libsodium.
    Result plain = run_program(KESTRUM_CLI, {sample("update-gateway.elf")});
    Result ext = run_program(KESTRUM_CLI, {"--extended", sample("update-gateway.elf")});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(ext.status, 0);
    auto unattributed = [](const std::string &out) {
        size_t at = out.find("=== Not attributed");
        EXPECT_NE(at, std::string::npos);
        return std::stoul(out.substr(out.find("\n  ", at) + 3));
    };
    EXPECT_LT(unattributed(ext.out), unattributed(plain.out));
    EXPECT_NE(ext.out.find("local symbols of its compilation units"), std::string::npos);
}

TEST(CliExtended, DefaultOutputsIgnoreTheAnalysis) {
    // The switch is the only way in: without it every format is what it was,
    // byte for byte (the goldens hold the bytes; here, that nothing leaks).
    PinnedEpoch epoch;
    for (const char *fw : {"weather-node.elf", "update-gateway.elf"})
        for (const char *format : {"text", "html", "cyclonedx"}) {
            Result a = run_program(KESTRUM_CLI, {"-f", format, sample(fw)});
            Result b = run_program(KESTRUM_CLI, {"--extended", "-f", format, sample(fw)});
            ASSERT_EQ(a.status, 0);
            EXPECT_EQ(a.out.find("extended"), std::string::npos) << fw << " " << format;
            EXPECT_NE(a.out, b.out);
        }
}
