// kestrum-cli --extended on the files that ship (samples/eval/images/formats):
// every format says what was read, hashes the file and the image inside,
// marks a finding made without symbol names as such with a confidence below
// any symbol match, and says what the absence of a component means; a
// malformed file is refused with where it is wrong and nothing is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"

using namespace cli_test;
using json = nlohmann::json;

namespace {

std::string copy(const char *name) { return std::string(KESTRUM_SOURCE_DIR) + "/samples/eval/images/formats/" + name; }

const char ABSENCE_START[] = "This image carries no symbol names";

}  // namespace

TEST(CliInputs, EveryFormatSaysWhatWasReadAndWhatAbsenceMeans) {
    PinnedEpoch epoch;
    const std::string uf2 = copy("fs-logger.uf2");
    const std::string read_as = "UF2, family 0x57755a57 (STM32F4), 1 segment, 103,964 bytes of image";

    Result text = run_program(KESTRUM_CLI, {"--extended", uf2});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("\n=== Input ===\n  file     : fs-logger.uf2 (208384 bytes)\n  read as  : " + read_as +
                                 "\n  SHA-256  : ",
                             0),
              0u)
        << text.out;
    EXPECT_NE(text.out.find("  image    : SHA-256 "), std::string::npos);
    EXPECT_NE(text.out.find("  LittleFS            2.5.1"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("found by : found without symbol names (the image has none)"), std::string::npos);
    EXPECT_NE(text.out.find("evidence : library strings at address 0x0801"), std::string::npos);
    EXPECT_NE(text.out.find("  " + std::string(ABSENCE_START)), std::string::npos);
    // -v lists the segments, not ELF headers the file does not have.
    Result verbose = run_program(KESTRUM_CLI, {"--extended", "-v", uf2});
    EXPECT_NE(verbose.out.find("  -              0x08000000      103964\n"), std::string::npos) << verbose.out;
    EXPECT_EQ(verbose.out.find("ELF Header"), std::string::npos);

    Result html = run_program(KESTRUM_CLI, {"--extended", "-f", "html", uf2});
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_NE(html.out.find("<dt>Read as</dt><dd>" + read_as + "</dd>"), std::string::npos);
    EXPECT_NE(html.out.find("<dt>Image SHA-256</dt>"), std::string::npos);
    EXPECT_NE(html.out.find(std::string("<strong>No symbol names.</strong> ") + ABSENCE_START), std::string::npos);
    EXPECT_NE(html.out.find("found without symbol names"), std::string::npos);

    Result cdx = run_program(KESTRUM_CLI, {"--extended", "-f", "cyclonedx", uf2});
    ASSERT_EQ(cdx.status, 0) << cdx.err;
    json doc = json::parse(cdx.out);
    std::map<std::string, std::string> props;
    for (const auto &p : doc["metadata"]["component"]["properties"]) props[p["name"]] = p["value"];
    EXPECT_EQ(props["kestrum:input"], read_as);
    EXPECT_EQ(props["kestrum:image-sha256"].size(), 64u);
    EXPECT_EQ(props["kestrum:absence"].rfind(ABSENCE_START, 0), 0u);
    ASSERT_FALSE(doc["components"].empty());
    for (const auto &c : doc["components"]) {
        // Every finding here is made without symbol names: below 0.55, the
        // least a symbol match gets, and saying why.
        EXPECT_LT(c["evidence"]["identity"][0]["confidence"].get<double>(), 0.55) << c["name"];
        bool said = false;
        for (const auto &p : c["properties"])
            if (p["name"] == "kestrum:found-by")
                said = p["value"].get<std::string>().find("without symbol names") != std::string::npos;
        EXPECT_TRUE(said) << c["name"];
    }
    // The file's own hash stays the document's.
    EXPECT_EQ(doc["metadata"]["component"]["hashes"][0]["content"].get<std::string>(),
              text.out.substr(text.out.find("SHA-256  : ") + 11, 64));

    for (const char *format : {"spdx", "spdx-2.3"}) {
        Result spdx = run_program(KESTRUM_CLI, {"--extended", "-f", format, uf2});
        ASSERT_EQ(spdx.status, 0) << spdx.err;
        EXPECT_NE(spdx.out.find(read_as + ", 208384 bytes of file; SHA-256 of the image inside it: "),
                  std::string::npos)
            << format;
        EXPECT_NE(spdx.out.find(ABSENCE_START), std::string::npos) << format;
    }
}

TEST(CliInputs, EachKindSaysWhatWasRead) {
    struct row {
        const char *file, *read_as;
    } rows[] = {
        {"stm32-rtos-hal.stripped.elf", "  read as  : stripped ELF (no symbol table), 32-bit little-endian, ARM 32-bit, "},
        {"stm32-rtos-hal.bin", "  read as  : raw binary, 74,936 bytes of image (load address unknown)\n"},
        {"stm32-rtos-hal.hex", "  read as  : Intel HEX, 1 segment, 74,936 bytes of image\n"},
        {"crypto-link.srec", "  read as  : Motorola S-records, "},
        {"rv32-plain.esp32c3.bin", "  read as  : ESP-IDF application image for the ESP32-C3, 1 segment, 592 bytes of image\n"},
        {"mips-config-agent.stripped.elf", "  read as  : ELF, 32-bit big-endian, MIPS, "},
        {"arm64-config-agent.stripped.elf", "  read as  : ELF, 64-bit little-endian, "},
    };
    for (const row &w : rows) {
        Result r = run_program(KESTRUM_CLI, {"--extended", copy(w.file)});
        ASSERT_EQ(r.status, 0) << w.file << ": " << r.err;
        EXPECT_NE(r.out.find(w.read_as), std::string::npos) << w.file << "\n" << r.out;
        // An ELF file with symbols states no absence: its symbols were read.
        const bool symbols = std::string(w.file).find("config-agent") != std::string::npos;
        EXPECT_EQ(r.out.find(ABSENCE_START) == std::string::npos, symbols) << w.file;
    }
}

TEST(CliInputs, MalformedFilesAreRefusedWithWhereAndNothingIsWritten) {
    TempDir dir;
    std::string hex = slurp(copy("net-tls-lto.hex"));
    ASSERT_GT(hex.size(), 10000u);
    // Line 3's checksum digit changed.
    size_t line3 = hex.find('\n', hex.find('\n') + 1) + 1, end3 = hex.find('\n', line3);
    size_t digit = end3 - 1;
    if (hex[digit] == '\r') digit--;
    hex[digit] = hex[digit] == '0' ? '1' : '0';
    spit(dir / "bad.hex", hex);
    Result r = run_program(KESTRUM_CLI, {"--extended", "-o", dir / "report.txt", dir / "bad.hex"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: " + (dir / "bad.hex") + ": That Intel HEX file is malformed - line 3: checksum mismatch.\n");
    EXPECT_EQ(slurp(dir / "report.txt"), "<missing>");
    // Without --extended: refused as it always was.
    Result plain = run_program(KESTRUM_CLI, {dir / "bad.hex"});
    EXPECT_EQ(plain.status, 2);
    EXPECT_NE(plain.err.find("That is not an ELF file."), std::string::npos) << plain.err;
}

// --input-format reads a file as the kind named, only with --extended; a
// name it does not know or a missing --extended is a usage error that
// scans nothing.
TEST(CliInputs, InputFormatNeedsExtendedAndAKnownKind) {
    const std::string hex = copy("stm32-rtos-hal.hex");
    struct row {
        std::vector<std::string> args;
        int status;
        const char *out;  // a line the report holds, or the whole of standard error
    } rows[] = {
        {{"--extended", "--input-format=raw", hex}, 0, "  read as  : raw binary, "},
        {{"--extended", "--input-format", "ihex", hex}, 0, "  read as  : Intel HEX, 1 segment, 74,936 bytes of image\n"},
        {{"--extended", "--input-format=srec", hex}, 2, ""},
        {{"--input-format=raw", hex}, 1,
         "error: --input-format reads files as only --extended reads them; give --extended with it\n"},
        {{"--extended", "--input-format=bin\x1b[2J", hex}, 1,
         "error: --input-format takes raw, ihex, srec, uf2, esp or elf, not 'bin\\x1b[2J'\n"},
    };
    for (const row &w : rows) {
        Result r = run_program(KESTRUM_CLI, w.args);
        EXPECT_EQ(r.status, w.status) << w.args[1] << r.err;
        if (w.status == 1) {
            EXPECT_EQ(r.err, w.out);
            EXPECT_EQ(r.out, "");
        } else if (w.status == 0) {
            EXPECT_NE(r.out.find(w.out), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.err.find("That Motorola S-record file is malformed - line 1"), std::string::npos) << r.err;
        }
    }
    // The default help stays as it was; the help of --extended lists it.
    EXPECT_EQ(run_program(KESTRUM_CLI, {"-h"}).out.find("--input-format"), std::string::npos);
    EXPECT_NE(run_program(KESTRUM_CLI, {"--extended", "-h"}).out.find("--input-format=KIND"), std::string::npos);
}
