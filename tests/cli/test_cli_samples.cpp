// The committed sample firmware: what a new user sees kestrum find in it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli_test_support.h"
#include "core/scan.h"

using namespace cli_test;

namespace {

std::string sample(const char *name) { return std::string(KESTRUM_SOURCE_DIR) + "/samples/" + name; }

std::vector<std::pair<std::string, std::string>> findings(const std::string &path, uint16_t machine) {
    std::vector<std::pair<std::string, std::string>> v;
    scan_result *r = static_cast<scan_result *>(calloc(1, sizeof(scan_result)));
    scan_file(path.c_str(), r);
    EXPECT_EQ(r->ok, 1) << r->error;
    for (int32_t i = 0; i < r->match_count; i++) v.push_back({r->matches[i].rule->name, r->matches[i].version});
    EXPECT_EQ(r->machine, machine);
    scan_free(r);
    free(r);
    return v;
}

}  // namespace

TEST(SampleFirmware, WeatherNodeFindings) {
    // newlib comes prebuilt from a folder without a version: none is guessed.
    std::vector<std::pair<std::string, std::string>> want = {
        {"lwIP", "2.1.3"}, {"Mbed TLS", "2.28.3"}, {"newlib", ""},
        {"cJSON", "1.7.15"}, {"nanopb", "0.4.7"}, {"zlib", "1.2.13"},
    };
    EXPECT_EQ(findings(sample("weather-node.elf"), 0x28), want);  // ARM
}

TEST(SampleFirmware, UpdateGatewayFindings) {
    // Distribution builds of static libraries keep no source paths: the
    // components are found, their versions are not.
    std::vector<std::pair<std::string, std::string>> want = {{"zlib", ""}, {"libsodium", ""}};
    EXPECT_EQ(findings(sample("update-gateway.elf"), 3), want);  // i386
}

TEST(SampleFirmware, EveryFormatOfTheSamples) {
    PinnedEpoch epoch;
    TempDir dir;
    const std::string fw = sample("weather-node.elf");
    Result text = run_program(KESTRUM_CLI, {fw});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  zlib                1.2.13        confidence: strong"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  newlib              unknown       confidence: strong"), std::string::npos);
    EXPECT_NE(text.out.find("=== Not attributed to any known component ==="), std::string::npos);

    Result html = run_program(KESTRUM_CLI, {"-f", "html", "-o", dir / "weather-node.html", fw});
    EXPECT_EQ(html.status, 0) << html.err;
    EXPECT_NE(slurp(dir / "weather-node.html").find("Mbed TLS"), std::string::npos);

    std::string json = dir / "weather-node-sbom.json";
    Result sbom = run_program(KESTRUM_CLI, {"-f", "cyclonedx", "-o", json, fw});
    EXPECT_EQ(sbom.status, 0) << sbom.err;
    EXPECT_NE(slurp(json).find("\"version\": \"2.28.3\""), std::string::npos);
    std::string gateway_json = dir / "update-gateway-sbom.json";
    Result gateway = run_program(KESTRUM_CLI, {"-f", "cyclonedx", "-o", gateway_json, sample("update-gateway.elf")});
    EXPECT_EQ(gateway.status, 0) << gateway.err;

    std::string v = validator();
    if (v.empty()) GTEST_SKIP() << "validate-cyclonedx not found in " << KESTRUM_TOOLS_DIR;
    std::string cmd = v + " '" + json + "' '" + gateway_json + "' > /dev/null";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}
