// Control characters and bidirectional overrides from an image's names are
// shown, never acted on: in the text report and listings, in the HTML page
// and (tests/gui) in the window's lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/scan.h"
#include "elf/elf_parser.h"
#include "elf_builder.h"
#include "report/report.h"
#include "report/text_report.h"
#include "base/visible_text.h"
#include "test_report_support.h"

using namespace report_test;

TEST(VisibleText, EscapesControlsAndOverridesOnly) {
    const struct {
        const char *in, *out;
    } rows[] = {
        {"plain_name", "plain_name"},
        {"\x1b[2J\x1b[Hx", "\\x1b[2J\\x1b[Hx"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"a\tb\x7f", "a\\x09b\\x7f"},
        {"\x01\x0b", "\\x01\\x0b"},
        {"nel\xc2\x85", "nel\\u0085"},             // C1 as UTF-8
        {"csi\x9b" "2J", "csi\\x9b2J"},             // C1 as a lone byte
        {"\xe2\x80\xae" "gpj.exe", "\\u202egpj.exe"},  // RIGHT-TO-LEFT OVERRIDE
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
        // Everything else passes byte for byte: other UTF-8, Latin-1 bytes,
        // broken sequences, a continuation byte in the C1 range.
        {"caf\xc3\xa9 \xc4\x80 \xe2\x80\x8f \xe2\x81\xa5", "caf\xc3\xa9 \xc4\x80 \xe2\x80\x8f \xe2\x81\xa5"},
        {"lat\xe9n \xff\xa0", "lat\xe9n \xff\xa0"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(visible_text(r.in), r.out) << r.in;
        EXPECT_EQ(needs_escape(r.in), strcmp(r.in, r.out) != 0) << r.in;
        std::string put = capture([&](FILE *f) { put_visible(f, r.in); });
        EXPECT_EQ(put, r.out) << r.in;
        std::string appended = "pre";
        append_visible(&appended, r.in);
        EXPECT_EQ(appended, std::string("pre") + r.out) << r.in;
    }
}

// A text of known length is read to its end and no further: a character
// cut by the end is bytes that are not UTF-8, whatever follows in memory.
TEST(VisibleText, AppendStopsAtTheEndOfItsText) {
    const char bytes[] = "ab\xe2\x80\xae\x1b[2J";
    const struct {
        size_t len;
        const char *out;
    } rows[] = {
        {2, "ab"},
        {3, "ab\xe2"},
        {4, "ab\xe2\\x80"},
        {5, "ab\\u202e"},
        {6, "ab\\u202e\\x1b"},
    };
    for (const auto &r : rows) {
        std::string out;
        append_visible(&out, std::string_view(bytes, r.len));
        EXPECT_EQ(out, r.out) << r.len;
    }
}

// The names of a hostile image in the text report, the symbol listing and
// the HTML page; an ordinary name is written as before.
TEST(VisibleText, ReportsShowHostileNames) {
    ElfBuilder b;
    b.add_symbols({"\x1b[2J_a", "\x1b[2J_b", "\xe2\x80\xae" "xx_a", "\xe2\x80\xae" "xx_b", "plain_a", "plain_b"});
    const std::vector<uint8_t> img = b.build();
    scan_result *r = new scan_result();
    scan_memory(img.data(), img.size(), "dir/\x1b]0;pwned\x07.elf", r);
    ASSERT_EQ(r->ok, 1) << r->error;

    const std::string text = capture([&](FILE *f) { coverage_report(&r->syms, r->matches, r->match_count, 12, f); });
    EXPECT_NE(text.find("       2  \\x1b[2J_\n"), std::string::npos) << text;
    EXPECT_NE(text.find("       2  \\u202exx_\n"), std::string::npos) << text;
    EXPECT_NE(text.find("       2  plain_\n"), std::string::npos) << text;
    const std::string listing = capture([&](FILE *f) { elf_print_symbols_to(f, &r->elf); });
    EXPECT_NE(listing.find("  \\x1b[2J_a\n"), std::string::npos);
    for (const std::string &out : {text, listing}) {
        EXPECT_EQ(out.find('\x1b'), std::string::npos);
        EXPECT_EQ(out.find("\xe2\x80\xae"), std::string::npos);
    }

    report_subject s = example_subject();
    s.path = r->name;
    const std::string html = capture([&](FILE *f) {
        report_write_html(f, &s, r->matches, r->match_count, r->groups, r->group_count);
    });
    EXPECT_NE(html.find("<bdi>\\x1b]0;pwned\\x07.elf</bdi>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"mono\"><bdi>\\u202exx_</bdi></td>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"mono\">plain_</td>"), std::string::npos);
    for (char c = 1; c < 0x20; c++)
        if (c != '\n') {
            EXPECT_EQ(html.find(c), std::string::npos) << (int)c;
        }
    EXPECT_EQ(html.find("\xe2\x80\xae"), std::string::npos);
    scan_free(r);
    delete r;
}
