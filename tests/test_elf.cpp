#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "elf/elf_parser.h"
#include "elf_builder.h"

namespace {

// An elf_file over a copy of the bytes, with the sentinel the loader adds.
struct Image {
    elf_file f{};
    explicit Image(const std::vector<uint8_t> &bytes) {
        f.data = elf_alloc_image(bytes.size());
        f.size = bytes.size();
        if (!bytes.empty()) memcpy(f.data, bytes.data(), bytes.size());
    }
    ~Image() { elf_free(&f); }
};

std::vector<std::string> names_of(const std::vector<uint8_t> &bytes) {
    Image img(bytes);
    symtab st{};
    elf_extract_symbols(&img.f, &st);
    std::vector<std::string> out;
    for (uint64_t i = 0; i < st.count; i++) out.push_back(st.names[i]);
    symtab_free(&st);
    return out;
}

std::string validate_message(const std::vector<uint8_t> &bytes, int *rc) {
    Image img(bytes);
    testing::internal::CaptureStderr();
    *rc = elf_validate(&img.f);
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(ElfValidate, ChecksInOrderWithExactMessages) {
    const std::string outside = "Error: section table lies outside the file\n";
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int rc;
        std::string msg;
    };
    std::vector<Case> cases;
    auto good = [] { ElfBuilder b; b.add_symbols({"main"}); return b; };
    {
        auto b = ElfBuilder::bare_header();
        b.resize(51);
        cases.push_back({"51 bytes with magic", b, -1, "Error: file too small to be an ELF\n"});
    }
    {
        auto b = ElfBuilder::bare_header();
        b[1] = 'X';
        cases.push_back({"bad magic", b, -1, "Error: not an ELF file (bad magic)\n"});
    }
    {
        auto b = ElfBuilder::bare_header();
        b[4] = 2;
        cases.push_back({"class 2", b, -1,
                         "Error: this build reads 32-bit ELF only.\n"
                         "       Firmware for 32-bit MCUs (STM32, ESP32, nRF) is what\n"
                         "       this tool targets. 64-bit host binaries are not firmware.\n"});
    }
    {
        auto b = ElfBuilder::bare_header();
        b[5] = 2;
        cases.push_back({"big-endian", b, -1, "Error: only little-endian ELF is supported\n"});
    }
    {
        auto b = ElfBuilder::bare_header();
        ElfBuilder::put16(&b[48], 500);  // e_shnum ignored when e_shoff is 0
        cases.push_back({"shoff 0", b, 0, ""});
    }
    {
        ElfBuilder b;
        b.sections.clear();
        b.override_shnum = true;
        b.shnum = 0;
        b.override_shoff = true;
        b.shoff = 52;
        cases.push_back({"shnum 0, shoff at end", b.build(), 0, ""});
    }
    {
        auto bytes = good().build();
        cases.push_back({"table ends at end of file", bytes, 0, ""});
        auto cut = bytes;
        cut.pop_back();
        cases.push_back({"table one byte short", cut, -1, outside});
        auto past = bytes;
        ElfBuilder::put32(&past[32], (uint32_t)past.size() + 1);
        ElfBuilder::put16(&past[48], 0);
        cases.push_back({"shoff one past the end", past, -1, outside});
        auto at_end = bytes;
        ElfBuilder::put32(&at_end[32], (uint32_t)at_end.size());
        ElfBuilder::put16(&at_end[48], 0);
        cases.push_back({"shoff at end, no sections", at_end, 0, ""});
        auto many = bytes;
        ElfBuilder::put16(&many[48], 65535);
        cases.push_back({"e_shnum 65535", many, -1, outside});
    }
    for (const auto &c : cases) {
        int rc = 99;
        std::string msg = validate_message(c.bytes, &rc);
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(msg, c.msg) << c.what;
    }
}

TEST(ElfExtract, WhichSymbolTablesContribute) {
    struct Case {
        const char *what;
        std::function<void(ElfBuilder &)> setup;
        std::vector<std::string> want;
    };
    std::vector<Case> cases = {
        {"symtab then dynsym list a name twice in header order",
         [](ElfBuilder &b) { b.add_symbols({"xTaskCreate", "a"}, 2); b.add_symbols({"xTaskCreate"}, 11); },
         {"xTaskCreate", "a", "xTaskCreate"}},
        {"entry size 24 contributes nothing, others still do",
         [](ElfBuilder &b) { b.add_symbols({"bad"}, 2, 24); b.add_symbols({"good"}, 2); },
         {"good"}},
        {"entry size 0 contributes nothing",
         [](ElfBuilder &b) { b.add_symbols({"bad"}, 2, 0); },
         {}},
        {"sh_link not below e_shnum",
         [](ElfBuilder &b) { int i = b.add_symbols({"bad"}); b.sections[i].link = 99; b.add_symbols({"ok"}); },
         {"ok"}},
        {"sh_link pointing at the table itself reads names from its own bytes",
         [](ElfBuilder &b) {
             int i = b.add_symbols({"x"});
             b.sections[i].link = (uint32_t)i;
         },
         {""}},
        {"other section types are ignored",
         [](ElfBuilder &b) { int i = b.add_symbols({"x"}); b.sections[i].type = 1; },
         {}},
        {"empty name and duplicates kept",
         [](ElfBuilder &b) { b.add_symbols({"", "dup", "dup", "$t"}); },
         {"", "dup", "dup", "$t"}},
    };
    for (auto &c : cases) {
        ElfBuilder b;
        c.setup(b);
        EXPECT_EQ(names_of(b.build()), c.want) << c.what;
    }
}

TEST(ElfExtract, SizesAndNameOffsetsAtTheEdges) {
    // A table of 20 bytes is one entry (plus a remainder); 15 bytes is none.
    for (uint32_t size : {15u, 20u, 16u}) {
        ElfBuilder b;
        int i = b.add_symbols({});
        TestSection &sym = b.sections[i];
        sym.bytes.assign(size, 0);
        ElfBuilder::put32(sym.bytes.data(), 0);  // will be replaced below
        // Name "A" sits at offset 1 of the string table.
        b.sections[sym.link].bytes = {0, 'A', 0};
        ElfBuilder::put32(sym.bytes.data(), 1);
        EXPECT_EQ(names_of(b.build()).size(), size >= 16 ? 1u : 0u) << size;
    }
    // st_name equal to the string table's size is left out; one less is kept.
    ElfBuilder b;
    int i = b.add_symbols({"ab"});  // string table: "\0ab\0", size 4
    TestSection &sym = b.sections[i];
    uint8_t e[16] = {0};
    ElfBuilder::put32(e, 4);
    sym.bytes.insert(sym.bytes.end(), e, e + 16);
    ElfBuilder::put32(e, 3);
    sym.bytes.insert(sym.bytes.end(), e, e + 16);
    EXPECT_EQ(names_of(b.build()), (std::vector<std::string>{"ab", ""}));
}

TEST(ElfExtract, TablesRunningPastTheFileContributeNothing) {
    ElfBuilder b;
    int bad = b.add_symbols({"gone"});
    b.add_symbols({"kept"});
    auto bytes = b.build();
    // Make the first symbol table claim more bytes than the file has.
    uint32_t shoff = bytes[32] | bytes[33] << 8 | bytes[34] << 16 | (uint32_t)bytes[35] << 24;
    uint8_t *h = &bytes[shoff + 40 * bad];
    ElfBuilder::put32(h + 20, 0xFFFFFFF0u);  // sh_offset + sh_size overflows 32 bits
    EXPECT_EQ(names_of(bytes), (std::vector<std::string>{"kept"}));
}

TEST(ElfExtract, LastNameRunsToTheLastByteOfTheFile) {
    // The string table is the last thing in the file and its final name has
    // no terminator: the name ends at the sentinel, not past the buffer.
    ElfBuilder b;
    int i = b.add_symbols({"first"});
    auto bytes = b.build();
    uint32_t shoff = bytes[32] | bytes[33] << 8 | bytes[34] << 16 | (uint32_t)bytes[35] << 24;
    uint32_t nsec = bytes[48] | bytes[49] << 8;
    bytes.resize(shoff + 40 * nsec);
    uint32_t str_off = (uint32_t)bytes.size();
    const char tail[] = {0, 'e', 'n', 'd'};
    bytes.insert(bytes.end(), tail, tail + 4);
    uint8_t *strh = &bytes[shoff + 40 * b.sections[i].link];
    ElfBuilder::put32(strh + 16, str_off);
    ElfBuilder::put32(strh + 20, 4);
    EXPECT_EQ(names_of(bytes), (std::vector<std::string>{"end"}));
}

TEST(ElfExtract, GrowsGeometricallyFrom1024) {
    std::vector<std::string> names;
    for (int i = 0; i < 1025; i++) names.push_back("s" + std::to_string(i));
    ElfBuilder b;
    b.add_symbols(names);
    auto bytes = b.build();
    Image img(bytes);
    symtab st{};
    elf_extract_symbols(&img.f, &st);
    EXPECT_EQ(st.count, 1025u);
    EXPECT_EQ(st.cap, 2048u);
    EXPECT_STREQ(st.names[1024], "s1024");
    symtab_free(&st);
    symtab_free(&st);  // twice is safe
    EXPECT_EQ(st.names, nullptr);
}

TEST(ElfMachine, Names) {
    EXPECT_STREQ(elf_machine_name(0x28), "ARM 32-bit");
    EXPECT_STREQ(elf_machine_name(0x5E), "Xtensa (ESP32 / ESP8266)");
    EXPECT_STREQ(elf_machine_name(0xF3), "RISC-V");
    EXPECT_STREQ(elf_machine_name(0x53), "AVR (ATmega / Arduino)");
    EXPECT_STREQ(elf_machine_name(0x01), "Unknown");
}

TEST(ElfLoad, MessagesAndSentinel) {
    elf_file f{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(elf_load("/nonexistent/kestrum.elf", &f), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: cannot open '/nonexistent/kestrum.elf'\n");
    EXPECT_EQ(f.data, nullptr);

    std::string empty = write_temp_file("empty.elf", {});
    testing::internal::CaptureStderr();
    EXPECT_EQ(elf_load(empty.c_str(), &f), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: '" + empty + "' is empty\n");

    std::string ok = write_temp_file("abc.bin", {'a', 'b', 'c'});
    ASSERT_EQ(elf_load(ok.c_str(), &f), 0);
    EXPECT_EQ(f.size, 3u);
    EXPECT_EQ(f.data[3], 0);  // the sentinel after the last byte
    elf_free(&f);
    elf_free(&f);
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(f.size, 0u);
}
