// The table of output formats and what the front ends derive from it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/scan.h"
#include "elf_builder.h"
#include "report/formats.h"
#include "report/report.h"
#include "report/sbom.h"
#include "report/text_report.h"
#include "test_report_support.h"

// The console's help text as it has always read: every text derived from
// the table must keep it byte for byte without --extended.
static const char CLI_HELP_TEXT[] =
    "kestrum 1.0.0 - firmware component scanner by Halvorne\n"
    "\n"
    "Reads a firmware ELF, identifies the third-party libraries linked\n"
    "into it, and emits a CycloneDX software bill of materials.\n"
    "\n"
    "Usage: kestrum-cli [options] <firmware.elf>\n"
    "\n"
    "Options:\n"
    "  -f, --format <fmt>   text (default), html, or cyclonedx\n"
    "  -o, --output <file>  write to file instead of stdout\n"
    "  -v                   also list ELF sections\n"
    "      --no-unknown     hide the unidentified-symbols section\n"
    "  -s                   dump every symbol found\n"
    "  -h, --help           this message\n"
    "\n"
    "      --gui            open the desktop application\n"
    "\n"
    "Give it the unstripped .elf from your build directory. A stripped\n"
    "image carries no symbol table and cannot be analysed this way.\n";

// With extended set to 0, every text built from the format table must equal these fixed strings
// byte for byte; the help list and the error list differ in wording, with "(default)" and a comma
// before "or" only in the help list.
TEST(OutputFormats, DefaultTextsKeepTheirBytes) {
    EXPECT_EQ(output_help_text("kestrum-cli", 0), CLI_HELP_TEXT);
    EXPECT_EQ(output_format_help_list(0), "text (default), html, or cyclonedx");
    EXPECT_EQ(output_format_error_list(0), "text, html or cyclonedx");
}

TEST(OutputFormats, LookupAndWindowKinds) {
    ASSERT_GE(OUTPUT_FORMAT_COUNT, 3);
    // A null name selects the default format, text.
    EXPECT_STREQ(output_format_find(nullptr, 0)->name, "text");
    for (int32_t i = 0; i < OUTPUT_FORMAT_COUNT; i++) {
        const output_format &f = OUTPUT_FORMATS[i];
        ASSERT_NE(f.write, nullptr) << f.name;
        EXPECT_EQ(output_format_find(f.name, 1), &f);
        // With extended 1 every name resolves to its own row; with 0 an extended-only row gives
        // nullptr.
        EXPECT_EQ(output_format_find(f.name, 0), f.extended_only ? nullptr : &f);
        // A name that only --extended offers never shows in the default lists.
        if (f.extended_only) {
            EXPECT_EQ(output_format_help_list(0).find(f.name), std::string::npos) << f.name;
            EXPECT_NE(output_format_help_list(1).find(f.name), std::string::npos) << f.name;
        }
    }
    // Lookup is exact: an empty name, another case, a trailing space, an unknown name or a prefix
    // all fail.
    for (const char *bad : {"", "TEXT", "html ", "json", "cyclone"}) EXPECT_EQ(output_format_find(bad, 1), nullptr);

    const output_format *sbom = output_format_for_window(WINDOW_SBOM);
    const output_format *report = output_format_for_window(WINDOW_REPORT);
    ASSERT_TRUE(sbom && report);
    EXPECT_STREQ(sbom->file_suffix, "-sbom.json");
    EXPECT_STREQ(report->file_suffix, "-sbom.html");
    // The filter is a list of NUL-separated pairs ended by a double NUL: 19 + 7 bytes of text and
    // NULs plus the literal's own terminator make 27, so the memcmp covers the final double NUL;
    // the report filter gives 16 + 7 + 1 = 24.
    EXPECT_EQ(0, memcmp(sbom->dialog_filter, "CycloneDX (*.json)\0*.json\0", 27));
    EXPECT_EQ(0, memcmp(report->dialog_filter, "Report (*.html)\0*.html\0", 24));
    // WINDOW_NONE maps to no format.
    EXPECT_EQ(output_format_for_window(WINDOW_NONE), nullptr);
}

// The writers print the scan's findings, which keep every signature that
// hit: FreeRTOS here hits all ten of its signatures, its match record keeps
// eight, and each document still lists what the writers taking match
// records print for the same scan, byte for byte. What the findings say
// (the architecture, a version's confidence) is what the documents say.
TEST(OutputFormats, WritersPrintTheFindings) {
    report_test::EpochGuard epoch("1700000000");
    ElfBuilder b;
    b.add_string("/src/FreeRTOS-Kernel-V10.4.3/tasks.c");
    std::vector<std::string> names = {"xTaskCreatePinnedToCore", "xTaskCreate", "vTaskStartScheduler",
                                      "vTaskSwitchContext", "xQueueGenericSend", "xQueueGenericCreate",
                                      "pvPortMalloc", "vTaskDelay", "lwip_init", "netif_add", "pbuf_alloc",
                                      "sensor_init", "sensor_read", "motor_a", "motor_b"};
    // Adds xQueueExtra0 to 4 and vTaskExtra0 to 4, giving the prefix signatures names to hit.
    for (int i = 0; i < 5; i++) {
        names.push_back("xQueueExtra" + std::to_string(i));
        names.push_back("vTaskExtra" + std::to_string(i));
    }
    b.add_symbols(names);
    const std::vector<uint8_t> img = b.build();
    std::unique_ptr<scan_result> r(new scan_result());
    scan_memory(img.data(), img.size(), "dir/fw.elf", r.get());
    ASSERT_EQ(r->ok, 1) << r->error;
    ASSERT_NE(r->found, nullptr);
    ASSERT_EQ(r->match_count, 2);
    const fingerprint_rule &freertos = *r->matches[0].rule;
    ASSERT_STREQ(freertos.name, "FreeRTOS");
    // The match record keeps eight pieces of evidence, while the findings below keep one per
    // signature.
    EXPECT_EQ(r->matches[0].n_evidence, 8);
    const component &c = r->found->components[0];
    ASSERT_EQ((int32_t)c.evidence.size(), freertos.n_sigs);
    // Findings list the evidence in signature order, each text equal to its pattern.
    for (int32_t k = 0; k < freertos.n_sigs; k++) EXPECT_EQ(c.evidence[(size_t)k].text, freertos.sigs[k].pattern);
    EXPECT_EQ(r->found->subject.architecture, "ARM 32-bit");

    write_request req{};
    // Looks a format up without extended names and captures what its writer prints, for comparison
    // with the direct writer calls.
    auto write = [&](const char *format) {
        return report_test::capture([&](FILE *f) { output_format_find(format, 0)->write(f, *r, req); });
    };
    // Subject for the writers taking match records, filled from the same scan result.
    report_subject s{};
    s.path = r->name;
    s.sha256_hex = r->sha256;
    s.file_size = r->file_size;
    s.machine = r->machine;
    s.symbols_scanned = r->syms.count;
    s.symbols_unattributed = r->unattributed;
    const std::string text = report_test::capture([&](FILE *f) {
        fingerprint_report_to(f, r->matches, r->match_count, &r->syms);
        fputc('\n', f);
        coverage_report_groups(f, r->unattributed, r->syms.count, r->all_groups, r->groups, r->group_count, 12);
    });
    EXPECT_EQ(write("text"), text);
    EXPECT_EQ(write("html"), report_test::capture([&](FILE *f) {
                  report_write_html(f, &s, r->matches, r->match_count, r->groups, r->group_count);
              }));
    const std::string sbom = write("cyclonedx");
    EXPECT_EQ(sbom, report_test::capture([&](FILE *f) { sbom_write_cyclonedx(f, &s, r->matches, r->match_count); }));
    // The ninth and tenth (prefixes) are not listed.
    EXPECT_EQ(sbom.find("symbols with prefix: xQueue"), std::string::npos);
    // The symbol signature still appears as evidence in the SBOM.
    EXPECT_NE(sbom.find("\"symbol: vTaskDelay\""), std::string::npos);

    // Changes the findings after the scan; the writers' output must follow, so they read the
    // findings and not the match records.
    scan_findings &found = *r->found;
    found.subject.architecture = "Test architecture";
    found.components[0].versions[0].confidence = 0.75;
    found.components[0].evidence[0].confidence = 0.5;
    const std::string changed = write("cyclonedx");
    EXPECT_NE(changed.find("\"kestrum:architecture\", \"value\": \"Test architecture\""), std::string::npos);
    // The version's 0.75 shows both in the version field and in the filename technique of the
    // source-path evidence.
    EXPECT_NE(changed.find("\"field\": \"version\",\n            \"confidence\": 0.75,"), std::string::npos);
    EXPECT_NE(changed.find("{ \"technique\": \"filename\", \"confidence\": 0.75, \"value\": \"source path: "),
              std::string::npos);
    // A confidence of 0.5 is printed with two decimals, as 0.50.
    EXPECT_NE(changed.find("\"confidence\": 0.50, \"value\": \"symbol: xTaskCreatePinnedToCore\""), std::string::npos);
    EXPECT_NE(write("html").find("<dd>Test architecture</dd>"), std::string::npos);
    // Releases what scan_memory attached before the unique_ptr deletes the struct.
    scan_free(r.get());
}
