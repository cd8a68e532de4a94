// ELF listings: header summary, section table (with names that lie outside
// their table or the image) and symbol names.
#include <gtest/gtest.h>

#include <cstring>

#include "elf/elf_parser.h"
#include "elf_builder.h"
#include "test_report_support.h"

using namespace report_test;

namespace {

// An elf_file over a copy of the bytes, with the reader's zero sentinel.
struct Image {
    // Starts null and zero-sized; the constructor then points it at a buffer from elf_alloc_image
    // sized to the input, and the destructor hands that buffer back through elf_free.
    elf_file f{nullptr, 0};
    explicit Image(const std::vector<uint8_t> &bytes) {
        f.data = elf_alloc_image(bytes.size());
        f.size = bytes.size();
        // The copy is skipped for an empty vector so memcpy never receives its data pointer; the
        // image is still allocated, with size zero.
        if (!bytes.empty()) memcpy(f.data, bytes.data(), bytes.size());
    }
    ~Image() { elf_free(&f); }
};

// Each helper builds its own Image, so every printer call reads a fresh copy, and returns exactly
// the bytes the printer wrote to the captured stream.
std::string header(const std::vector<uint8_t> &bytes) {
    Image img(bytes);
    return capture([&](FILE *out) { elf_print_header_to(out, &img.f); });
}

std::string sections(const std::vector<uint8_t> &bytes) {
    Image img(bytes);
    return capture([&](FILE *out) { elf_print_sections_to(out, &img.f); });
}

std::string symbols(const std::vector<uint8_t> &bytes) {
    Image img(bytes);
    return capture([&](FILE *out) { elf_print_symbols_to(out, &img.f); });
}

// Type 0 prints Unknown, the entry is padded to eight hex digits, and with no sections added the
// header still reports one.
TEST(Listing, Header) {
    ElfBuilder b;
    b.type = 0;
    b.machine = 0xF3;
    b.entry = 0x101;
    b.phnum = 3;
    EXPECT_EQ(header(b.build()),
              "=== ELF Header ===\n"
              "  Class        : 32-bit, little-endian\n"
              "  Type         : Unknown\n"
              "  Machine      : RISC-V (0xf3)\n"
              "  Entry point  : 0x00000101\n"
              "  Sections     : 1\n"
              "  Program hdrs : 3\n");
    // Codes 1 to 4 have names and 5, like 0, falls back to Unknown; only the Type line is checked,
    // so the same builder is reused with just its type changed.
    const struct { uint16_t type; const char *name; } types[] = {
        {1, "Relocatable"}, {2, "Executable"}, {3, "Shared object"}, {4, "Core dump"}, {5, "Unknown"},
    };
    for (const auto &t : types) {
        b.type = t.type;
        EXPECT_NE(header(b.build()).find(std::string("  Type         : ") + t.name + "\n"), std::string::npos);
    }
}

// The name table sits right after the header at offset 52; every section
// keeps the offset and size given here.
const char NAMES[] = "\0.text\0.ARM.exidx\0.shstrtab\0.bss";  // 33 bytes with the last NUL
// sizeof counts the literal's implicit NUL: 1 + ".text\0" 6 + ".ARM.exidx\0" 11 + ".shstrtab\0" 10
// + ".bss" 4 + 1 = 33, which puts the names at offsets 1, 7, 18 and 28, the values used below.
const uint32_t NAMES_SIZE = sizeof NAMES;

ElfBuilder named_sections() {
    ElfBuilder b;
    b.extra.assign(NAMES, NAMES + NAMES_SIZE);
    auto add = [&](uint32_t name, uint32_t type, uint32_t off, uint32_t size) {
        TestSection s;
        s.name = name;
        s.type = type;
        s.offset = off;
        s.size = size;
        s.raw_placement = true;
        b.add_section(s);
    };
    add(1, 1, 0x34, 0x10);           // .text
    add(7, 0x70000001, 0x40, 8);     // .ARM.exidx
    add(28, 8, 0x48, 0x1000);        // .bss
    // Added fourth, after the builder's null section at index 0, so it lands at index 4, the value
    // given to shstrndx.
    add(18, 3, 52, NAMES_SIZE);      // .shstrtab
    // Three nameless sections whose types have no name of their own, so the table prints them as
    // OTHER.
    add(0, 4, 0, 0);
    add(0, 9, 0, 0);
    add(0, 12, 0x10, 4);
    b.shstrndx = 4;
    return b;
}

// Mirrors the printer's columns: name padded to 28, type to 12, offset as eight hex digits, size
// in decimal.
std::string row(const char *name, const char *type, uint32_t off, uint32_t size) {
    char buf[160];
    snprintf(buf, sizeof buf, "  %-28s %-12s 0x%08x   %u bytes\n", name, type, off, size);
    return buf;
}

TEST(Listing, SectionTable) {
    const std::string want = std::string("\n=== Sections (8) ===\n") +
                             "  Name                         Type         Offset       Size\n" +
                             row("", "NULL", 0, 0) + row(".text", "PROGBITS", 0x34, 0x10) +
                             row(".ARM.exidx", "ARM_EXIDX", 0x40, 8) + row(".bss", "NOBITS", 0x48, 0x1000) +
                             row(".shstrtab", "STRTAB", 52, 33) + row("", "OTHER", 0, 0) +
                             row("", "OTHER", 0, 0) + row("", "OTHER", 0x10, 4);
    // Eight rows: the builder's null section plus the seven added; .bss prints its size of 4096 as
    // given.
    EXPECT_EQ(sections(named_sections().build()), want);
    // Pins row's own output, so the expected table cannot silently follow a change in this helper.
    EXPECT_EQ(row(".text", "PROGBITS", 0x34, 0x10), "  .text                        PROGBITS     0x00000034   16 bytes\n");
}

TEST(Listing, NoSectionTable) {
    // A zero section-header offset and a zero count are each enough on their own for the "none"
    // line.
    ElfBuilder none = named_sections();
    none.override_shoff = true;
    none.shoff = 0;
    EXPECT_EQ(sections(none.build()), "\n=== Sections: none ===\n");
    ElfBuilder zero = named_sections();
    zero.override_shnum = true;
    zero.shnum = 0;
    EXPECT_EQ(sections(zero.build()), "\n=== Sections: none ===\n");
}

// Names that cannot be read safely print "?"; the rows stay.
TEST(Listing, SectionNamesOutsideTheirTable) {
    struct Case {
        const char *what;
        void (*change)(ElfBuilder &);
        std::vector<const char *> names;  // for sections 1 to 4
    };
    // Table index 8 equals the count; size 0x10000 or offset 0x10000 run past the file; name 33 is
    // the first byte after the table; 0xFFFFFFF0 plus the table offset 52 would wrap in 32 bits;
    // size 32 drops the final NUL, so only ".bss" at 28 loses its end.
    const Case cases[] = {
        {"name table index not below the count", [](ElfBuilder &b) { b.shstrndx = 8; },
         {"?", "?", "?", "?"}},
        {"name table past the end of the file", [](ElfBuilder &b) { b.sections[4].size = 0x10000; },
         {"?", "?", "?", "?"}},
        {"name table offset past the end of the file", [](ElfBuilder &b) { b.sections[4].offset = 0x10000; },
         {"?", "?", "?", "?"}},
        {"name offset at the end of the table", [](ElfBuilder &b) { b.sections[1].name = NAMES_SIZE; },
         {"?", ".ARM.exidx", ".bss", ".shstrtab"}},
        {"name offset far outside", [](ElfBuilder &b) { b.sections[2].name = 0xFFFFFFF0u; },
         {".text", "?", ".bss", ".shstrtab"}},
        {"last name not terminated inside the table", [](ElfBuilder &b) { b.sections[4].size = NAMES_SIZE - 1; },
         {".text", ".ARM.exidx", "?", ".shstrtab"}},
    };
    for (const auto &c : cases) {
        ElfBuilder b = named_sections();
        c.change(b);
        const std::string got = sections(b.build());
        std::vector<std::string> lines;
        // Lines are the leading blank, the heading, the column header, the null row, then sections
        // 1 to 4 at indexes 4 to 7.
        for (size_t at = 0, nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(got.substr(at, nl - at));
        ASSERT_EQ(lines.size(), 11u) << c.what << ": every row is printed\n" << got;
        for (int i = 0; i < 4; i++) {
            char name[40];
            snprintf(name, sizeof name, "  %-28s ", c.names[i]);
            // 31 characters cover the two leading spaces, the 28-wide name and its trailing space.
            EXPECT_EQ(lines[4 + i].substr(0, 31), name) << c.what << ": section " << i + 1 << "\n" << got;
        }
        EXPECT_NE(got.find("=== Sections (8) ==="), std::string::npos) << c.what;
    }
}

// A name table that ends the file and whose last name runs into the end.
TEST(Listing, UnterminatedNameAtTheEndOfTheImage) {
    ElfBuilder b = named_sections();
    b.extra.clear();
    // 52 header bytes plus eight 40-byte section headers; with extra cleared the name table in
    // tail starts right there.
    const uint32_t table_end = 52 + 8 * 40;
    const char tail[] = {'\0', '.', 't', 'e', 'x', 't', '\0', '.', 'e', 'n', 'd'};  // no final NUL
    b.tail.assign(tail, tail + sizeof tail);
    b.sections[4].offset = table_end;
    b.sections[4].size = sizeof tail;
    // Offset 7 is ".end", whose bytes stop at the end of the image without a NUL.
    b.sections[2].name = 7;  // ".end", cut by the end of the file
    const std::string got = sections(b.build());
    // Section 1 still reads ".text", terminated at offset 6, while section 2 prints "?" and no
    // part of ".end" leaks into the listing.
    EXPECT_NE(got.find("\n  .text   "), std::string::npos) << got;
    EXPECT_NE(got.find("\n  ?         "), std::string::npos) << got;
    EXPECT_EQ(got.find(".end"), std::string::npos) << got;
}

TEST(Listing, Symbols) {
    ElfBuilder b;
    // Duplicate names are each listed, in the order added, across both calls: four rows.
    b.add_symbols({"foo", "bar", "foo"}, 2);
    b.add_symbols({"foo"}, 11);
    EXPECT_EQ(symbols(b.build()), "\n=== Symbols (4) ===\n  foo\n  bar\n  foo\n  foo\n");
    ElfBuilder bare;
    // Both a builder with no symbols and a lone header give the stripped line.
    EXPECT_EQ(symbols(bare.build()), "\n=== Symbols: none (stripped binary) ===\n");
    EXPECT_EQ(symbols(ElfBuilder::bare_header()), "\n=== Symbols: none (stripped binary) ===\n");
}

}  // namespace
