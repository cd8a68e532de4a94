// The table of output formats and what the front ends derive from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "report/formats.h"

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

TEST(OutputFormats, DefaultTextsKeepTheirBytes) {
    EXPECT_EQ(output_help_text("kestrum-cli", 0), CLI_HELP_TEXT);
    EXPECT_EQ(output_format_help_list(0), "text (default), html, or cyclonedx");
    EXPECT_EQ(output_format_error_list(0), "text, html or cyclonedx");
}

TEST(OutputFormats, LookupAndWindowKinds) {
    ASSERT_GE(OUTPUT_FORMAT_COUNT, 3);
    EXPECT_STREQ(output_format_find(nullptr, 0)->name, "text");
    for (int32_t i = 0; i < OUTPUT_FORMAT_COUNT; i++) {
        const output_format &f = OUTPUT_FORMATS[i];
        ASSERT_NE(f.write, nullptr) << f.name;
        EXPECT_EQ(output_format_find(f.name, 1), &f);
        EXPECT_EQ(output_format_find(f.name, 0), f.extended_only ? nullptr : &f);
        // A name that only --extended offers never shows in the default lists.
        if (f.extended_only) {
            EXPECT_EQ(output_format_help_list(0).find(f.name), std::string::npos) << f.name;
            EXPECT_NE(output_format_help_list(1).find(f.name), std::string::npos) << f.name;
        }
    }
    for (const char *bad : {"", "TEXT", "html ", "json", "cyclone"}) EXPECT_EQ(output_format_find(bad, 1), nullptr);

    const output_format *sbom = output_format_for_window(WINDOW_SBOM);
    const output_format *report = output_format_for_window(WINDOW_REPORT);
    ASSERT_TRUE(sbom && report);
    EXPECT_STREQ(sbom->file_suffix, "-sbom.json");
    EXPECT_STREQ(report->file_suffix, "-sbom.html");
    EXPECT_EQ(0, memcmp(sbom->dialog_filter, "CycloneDX (*.json)\0*.json\0", 27));
    EXPECT_EQ(0, memcmp(report->dialog_filter, "Report (*.html)\0*.html\0", 24));
    EXPECT_EQ(output_format_for_window(WINDOW_NONE), nullptr);
}
