// The reader over all four kinds of ELF image, the scan's refusals without
// --extended and its acceptance with it, and the symbol list's failure when
// memory runs out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/scan.h"
#include "elf/elf_parser.h"
#include "elf/elf_reader.h"
#include "elf_builder.h"

namespace {

struct Scan {
    std::unique_ptr<scan_result> r{new scan_result()};
    ~Scan() { scan_free(r.get()); }
    scan_result *operator->() { return r.get(); }
};

const std::vector<std::string> NAMES = {"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext", "sensor_init",
                                        "sensor_read"};

struct Layout {
    int bits;
    bool big;
    const char *without_extended;  // scan_file's message, or null when accepted
};
const Layout LAYOUTS[] = {
    {32, false, nullptr},
    {64, false, "That is a 64-bit ELF file.\n\nThis tool reads firmware for 32-bit microcontrollers such as STM32, "
                "ESP32 and RP2040. A 64-bit binary is a program for a desktop or server, not a device image."},
    {32, true, "That ELF file is big-endian, which this tool does not read."},
    {64, true, "That is a 64-bit ELF file.\n\nThis tool reads firmware for 32-bit microcontrollers such as STM32, "
               "ESP32 and RP2040. A 64-bit binary is a program for a desktop or server, not a device image."},
};

std::vector<uint8_t> image(const Layout &l) {
    ElfBuilder b(l.bits, l.big);
    b.machine = l.bits == 64 ? 0xB7 : 0x28;
    b.entry = l.bits == 64 ? 0x123456789ULL : 0x08000101;
    b.add_string("/src/FreeRTOS-Kernel-V10.4.3/tasks.c");
    b.add_symbols(NAMES);
    b.add_symbols({"sensor_init"}, 11);
    return b.build();
}

std::string label(const Layout &l) { return std::to_string(l.bits) + (l.big ? "-bit BE" : "-bit LE"); }

}  // namespace

TEST(ElfReader, NamedFieldsInEveryClassAndByteOrder) {
    for (const Layout &l : LAYOUTS) {
        std::vector<uint8_t> bytes = image(l);
        elf_reader r;
        scan_options ext = scan_options_default();
        ext.extended = 1;
        ASSERT_TRUE(elf_open(bytes.data(), bytes.size(), ext, &r).ok()) << label(l);
        EXPECT_EQ(r.is64, l.bits == 64) << label(l);
        EXPECT_EQ(r.big_endian, l.big) << label(l);
        elf_header_fields h = elf_header(r);
        EXPECT_EQ(h.machine, l.bits == 64 ? 0xB7 : 0x28) << label(l);
        EXPECT_EQ(h.entry, l.bits == 64 ? 0x123456789ULL : 0x08000101u) << label(l);
        EXPECT_EQ(h.shnum, 5) << label(l);  // null, strings, symbols, strings, dynamic symbols
        elf_section sh;
        ASSERT_TRUE(elf_section_at(r, h, 2, &sh)) << label(l);
        EXPECT_EQ(sh.type, 2u);
        EXPECT_EQ(sh.entsize, elf_symbol_entry_size(r));
        EXPECT_EQ(sh.size, elf_symbol_entry_size(r) * (NAMES.size() + 1));
        elf_section beyond;
        EXPECT_FALSE(elf_section_at(r, h, 5, &beyond));
        elf_symbol sym;
        ASSERT_TRUE(elf_symbol_at(r, sh, 1, &sym));
        EXPECT_EQ(sym.name, 1u);
        EXPECT_FALSE(elf_symbol_at(r, sh, NAMES.size() + 1, &sym));

        symtab list = {nullptr, 0, 0};
        ASSERT_EQ(elf_symbols(r, &list), 0);
        std::vector<std::string> got(list.names, list.names + list.count);
        std::vector<std::string> want = NAMES;
        want.push_back("sensor_init");
        EXPECT_EQ(got, want) << label(l);
        symtab_free(&list);
    }
}

TEST(ElfReader, ScanRefusesWithoutExtendedAndReadsWithIt) {
    for (const Layout &l : LAYOUTS) {
        std::vector<uint8_t> bytes = image(l);
        std::string path = write_temp_file("layout.elf", bytes);
        Scan plain;
        scan_file(path.c_str(), plain.r.get());
        if (l.without_extended) {
            EXPECT_EQ(plain->ok, 0) << label(l);
            EXPECT_STREQ(plain->error, l.without_extended) << label(l);
            EXPECT_EQ(plain->elf.data, nullptr);
            EXPECT_EQ(plain->found, nullptr);
        } else {
            EXPECT_EQ(plain->ok, 1);
        }
        scan_options ext = scan_options_default();
        ext.extended = 1;
        Scan wide;
        scan_file_with(path.c_str(), ext, wide.r.get());
        ASSERT_EQ(wide->ok, 1) << label(l) << ": " << wide->error;
        EXPECT_EQ(wide->syms.count, NAMES.size() + 1);
        ASSERT_EQ(wide->match_count, 1) << label(l);
        EXPECT_STREQ(wide->matches[0].rule->name, "FreeRTOS");
        EXPECT_STREQ(wide->matches[0].version, "10.4.3");
        EXPECT_EQ(wide->machine, l.bits == 64 ? 0xB7 : 0x28);
        ASSERT_NE(wide->found, nullptr);
        EXPECT_EQ(wide->found->subject.elf_class, l.bits);
        EXPECT_EQ(wide->found->subject.big_endian, l.big);
        EXPECT_EQ(wide->found->components.size(), 1u);
    }
}

TEST(ElfReader, ListingsNameTheClassAndByteOrder) {
    std::vector<uint8_t> bytes = image(LAYOUTS[3]);
    char *text = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&text, &len);
    elf_list_header(f, elf_reader_over(bytes.data(), bytes.size()));
    elf_list_sections(f, elf_reader_over(bytes.data(), bytes.size()));
    fclose(f);
    std::string out(text, len);
    free(text);
    EXPECT_NE(out.find("Class        : 64-bit, big-endian\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Entry point  : 0x123456789\n"), std::string::npos) << out;
    EXPECT_NE(out.find("=== Sections (5) ===\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SYMTAB"), std::string::npos) << out;
}

TEST(ElfReader, HostileSixtyFourBitOffsetsStayInside) {
    // e_shoff near 2^64 and a symbol table whose offset plus size wraps.
    ElfBuilder b(64, false);
    b.add_symbols(NAMES);
    std::vector<uint8_t> bytes = b.build();
    scan_options ext = scan_options_default();
    ext.extended = 1;
    std::vector<uint8_t> far = bytes;
    b.w64(&far[40], ~0ULL - 8);
    elf_reader r;
    EXPECT_EQ(elf_open(far.data(), far.size(), ext, &r).code, STATUS_BAD_LAYOUT);
    r = elf_reader_over(far.data(), far.size());
    elf_section sh;
    EXPECT_FALSE(elf_section_at(r, elf_header(r), 1, &sh));
    symtab list = {nullptr, 0, 0};
    EXPECT_EQ(elf_symbols(r, &list), 0);
    EXPECT_EQ(list.count, 0u);

    std::vector<uint8_t> wrap = bytes;
    r = elf_reader_over(wrap.data(), wrap.size());
    elf_header_fields h = elf_header(r);
    b.w64(&wrap[h.shoff + 64 * 2 + 24], ~0ULL - 15);  // sh_offset of the symbol table
    EXPECT_EQ(elf_symbols(elf_reader_over(wrap.data(), wrap.size()), &list), 0);
    EXPECT_EQ(list.count, 0u);
    symtab_free(&list);
}

namespace {
// The answers the gate gives to the allocations of the symbol list, in
// order, and to every allocation after them.
std::vector<bool> plan;
bool rest;
size_t asked;
bool gate(size_t) { return asked < plan.size() ? plan[asked++] : rest; }
struct GateReset {
    ~GateReset() { elf_set_alloc_gate(nullptr); }
};
}  // namespace

TEST(ElfReader, RunningOutOfMemoryFailsTheScanInsteadOfShorteningIt) {
    ElfBuilder b;
    std::vector<std::string> many;
    for (int i = 0; i < 3000; i++) many.push_back("xQueue_" + std::to_string(i));
    b.add_symbols(many);
    std::vector<uint8_t> bytes = b.build();
    elf_file f{elf_alloc_image(bytes.size()), bytes.size()};
    memcpy(f.data, bytes.data(), bytes.size());
    GateReset reset;
    elf_set_alloc_gate(gate);

    // The first ask is the block for every entry at once; the walk then
    // grows the list step by step (1024, 2048, 4096 names).
    struct Case {
        std::vector<bool> plan;
        bool rest;
        int result;
        uint64_t count;
    } cases[] = {
        {{}, true, 0, 3000},             // every allocation granted
        {{false}, true, 0, 3000},        // grown step by step instead
        {{}, false, -1, 0},              // nothing at all
        {{false, true}, false, -1, 1024},  // the second step fails: names are missing
    };
    for (const Case &c : cases) {
        plan = c.plan;
        rest = c.rest;
        asked = 0;
        symtab list = {nullptr, 0, 0};
        EXPECT_EQ(elf_extract_symbols(&f, &list), c.result) << c.plan.size();
        EXPECT_EQ(list.count, c.count) << c.plan.size();
        symtab_free(&list);
    }

    std::string path = write_temp_file("oom.elf", bytes);
    plan = {false, true};
    rest = false;
    asked = 0;
    Scan s;
    scan_file(path.c_str(), s.r.get());
    EXPECT_EQ(s->ok, 0);
    EXPECT_EQ(s->code, STATUS_OUT_OF_MEMORY);
    EXPECT_STREQ(s->error, "Not enough memory to read that file.");
    EXPECT_EQ(s->elf.data, nullptr);
    EXPECT_EQ(s->syms.names, nullptr);
    asked = 0;
    scan_memory(bytes.data(), bytes.size(), "oom.elf", s.r.get());
    EXPECT_STREQ(s->error, "Not enough memory.");
    EXPECT_EQ(s->code, STATUS_OUT_OF_MEMORY);
    elf_free(&f);
}
