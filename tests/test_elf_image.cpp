// One image of an ELF file for every class and byte order: the same
// symbols and sections written as 32- and 64-bit, little- and big-endian
// files read back alike, and the extended evidence drawn from them is the
// same in all four.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "elf/byte_view.h"
#include "elf/elf_image.h"
#include "elf/elf_parser.h"
#include "elf/elf_reader.h"
#include "elf_builder.h"
#include "evidence/evidence_db.h"
#include "evidence/readers.h"
#include "identify/fingerprint.h"

namespace {

struct Layout {
    int bits;
    bool big;
    const char *name;
};
const Layout LAYOUTS[] = {{32, false, "ELF32 LE"}, {32, true, "ELF32 BE"}, {64, false, "ELF64 LE"}, {64, true, "ELF64 BE"}};

struct Sym {
    std::string name;
    uint64_t value, size;
    uint8_t info;  // type | bind << 4
    uint16_t shndx;
};

// Two compilation units of lwIP with a local each, a nameless file entry
// (the linker's), and globals; values whose bytes differ, so that a field
// read in the wrong order or at the wrong place shows.
const std::vector<Sym> &entries() {
    static const std::vector<Sym> e = {
        {"pbuf.c", 0, 0, 4, 0xFFF1},
        {"pbuf_pool_helper", 0x08000123, 0x1C, 2, 1},
        {"../lwip/src/core/ipv4/etharp.c", 0, 0, 4, 0xFFF1},
        {"arp_table", 0x20000456, 0x90, 1, 2},
        {"", 0, 0, 4, 0xFFF1},
        {"linker_local", 0x08000200, 4, 2, 1},
        {"__stack_top", 0x20008000, 0, 1 << 4, 3},
        {"pbuf_alloc", 0x08000301, 0x44, 2 | 1 << 4, 1},
        {"etharp_output", 0x08000345, 0x60, 2 | 1 << 4, 1},
    };
    return e;
}

const uint64_t TEXT_ADDR = 0x08000000, DATA_ADDR = 0x20001000, HIGH_ADDR = 0x100002000ull;

// The entries of the layout: entries() and a version symbol holding a
// pointer of the class's width, in the class's byte order, to its text.
std::vector<Sym> entries_of(const Layout &l) {
    std::vector<Sym> e = entries();
    e.push_back(Sym{"wpa_supplicant_version", DATA_ADDR, (uint64_t)l.bits / 8, 1 | 1 << 4, 2});
    return e;
}

// The entries as a symbol table of the layout, a text section at TEXT_ADDR,
// the version symbol's data at DATA_ADDR and, in a 64-bit file, a section
// above 4 GiB.
std::vector<uint8_t> image_of(const Layout &l) {
    ElfBuilder b(l.bits, l.big);
    TestSection text;
    text.type = 1;
    text.flags = 6;
    text.addr = TEXT_ADDR;
    for (int i = 0; i < 0x400; i++) text.bytes.push_back((uint8_t)(i * 7));
    b.add_section(text);
    TestSection data;
    data.type = 1;
    data.flags = 3;
    data.addr = DATA_ADDR;
    data.bytes.assign(16, 0);
    if (l.bits == 64) b.w64(data.bytes.data(), DATA_ADDR + 16); else b.w32(data.bytes.data(), DATA_ADDR + 16);
    const std::string version = "wpa_supplicant v2.10.1";
    data.bytes.insert(data.bytes.end(), version.begin(), version.end());
    data.bytes.push_back(0);
    b.add_section(data);
    if (l.bits == 64) {
        TestSection high = text;
        high.addr = HIGH_ADDR;
        high.bytes.assign(0x40, 0x5A);
        b.add_section(high);
    }
    TestSection str;
    str.type = 3;
    str.bytes.push_back(0);
    const std::vector<Sym> list = entries_of(l);
    std::vector<uint32_t> at;
    for (const Sym &s : list) {
        at.push_back(s.name.empty() ? 0 : (uint32_t)str.bytes.size());
        if (s.name.empty()) continue;
        str.bytes.insert(str.bytes.end(), s.name.begin(), s.name.end());
        str.bytes.push_back(0);
    }
    const int str_index = b.add_section(str);
    TestSection sym;
    sym.type = 2;
    sym.link = (uint32_t)str_index;
    sym.entsize = b.symbol_size();
    sym.bytes.assign(b.symbol_size(), 0);
    for (size_t k = 0; k < list.size(); k++) {
        const Sym &s = list[k];
        uint8_t e[24] = {0};
        b.w32(e, at[k]);
        if (l.bits == 64) {
            e[4] = s.info;
            b.w16(e + 6, s.shndx);
            b.w64(e + 8, s.value);
            b.w64(e + 16, s.size);
        } else {
            b.w32(e + 4, (uint32_t)s.value);
            b.w32(e + 8, (uint32_t)s.size);
            e[12] = s.info;
            b.w16(e + 14, s.shndx);
        }
        sym.bytes.insert(sym.bytes.end(), e, e + b.symbol_size());
    }
    b.add_section(sym);
    std::vector<uint8_t> bytes = b.build();
    return bytes;
}

// An image the way a scan holds it: its bytes and the zero byte after them.
struct Held {
    std::vector<uint8_t> buf;
    elf_file f;
    explicit Held(std::vector<uint8_t> bytes) : buf(std::move(bytes)) {
        const uint64_t size = buf.size();
        buf.push_back(0);
        f = elf_file{buf.data(), size};
    }
};

}  // namespace

// Every field of every entry, the null entry first, in the file's own
// class and byte order; addresses found in each, above 4 GiB too.
TEST(ElfImage, ReadsEveryClassAndByteOrderAlike) {
    for (const Layout &l : LAYOUTS) {
        SCOPED_TRACE(l.name);
        Held h(image_of(l));
        elf_image img;
        elf_image_open(&h.f, &img);
        ASSERT_EQ(img.tables.size(), 1u);
        EXPECT_EQ(img.sections.size(), l.bits == 64 ? 6u : 5u);
        elf_sym_walk w;
        elf_sym_walk_begin(img, 0, &w);
        elf_sym s;
        ASSERT_TRUE(elf_sym_next(&w, &s));
        EXPECT_TRUE(s.first_in_table);
        EXPECT_FALSE(s.named);
        for (const Sym &want : entries_of(l)) {
            ASSERT_TRUE(elf_sym_next(&w, &s)) << want.name;
            EXPECT_FALSE(s.first_in_table);
            EXPECT_EQ(s.named, !want.name.empty());
            EXPECT_EQ(std::string(s.name), want.name);
            EXPECT_EQ(s.value, want.value) << want.name;
            EXPECT_EQ(s.size, want.size) << want.name;
            EXPECT_EQ(s.type, want.info & 0xF) << want.name;
            EXPECT_EQ(s.bind, want.info >> 4) << want.name;
            EXPECT_EQ(s.shndx, want.shndx) << want.name;
        }
        EXPECT_FALSE(elf_sym_next(&w, &s));
        // Only the dynamic tables: there are none.
        elf_sym_walk_begin(img, ELF_SHT_DYNSYM, &w);
        EXPECT_FALSE(elf_sym_next(&w, &s));

        const elf_section &text = img.sections[1];
        uint64_t off = 0;
        EXPECT_EQ(elf_image_addr_to_offset(img, TEXT_ADDR + 0x10, &off), 0x400u - 0x10);
        EXPECT_EQ(off, text.offset + 0x10);
        EXPECT_EQ(elf_image_addr_to_offset(img, TEXT_ADDR + 0x400, &off), 0u);
        if (l.bits == 64) {
            EXPECT_EQ(elf_image_addr_to_offset(img, HIGH_ADDR + 1, &off), 0x3Fu);
            EXPECT_EQ(off, img.sections[3].offset + 1);
            // Not its 32-bit truncation.
            EXPECT_EQ(elf_image_addr_to_offset(img, HIGH_ADDR & 0xFFFFFFFFu, &off), 0u);
        }
    }
}

// The scan's name list and the evidence walk read the same entries in
// every layout: the compilation units and the owners of the names they
// lead are those of the 32-bit little-endian file.
TEST(ElfImage, CompilationUnitsInEveryClassAndByteOrder) {
    std::string first;
    for (const Layout &l : LAYOUTS) {
        SCOPED_TRACE(l.name);
        Held h(image_of(l));
        symtab syms{};
        ASSERT_EQ(elf_symbols(elf_reader_over(h.f.data, h.f.size), &syms), 0);
        elf_image img;
        elf_image_open(&h.f, &img);
        std::vector<const char *> names;
        for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) names.push_back(FINGERPRINT_DB[i].name);
        ev_sink sink;
        ev_sink_init(&sink, names.data(), (int32_t)names.size());
        ev_symbol_refs refs;
        std::vector<uint64_t> lo, hi;
        ev_read_symbols(img, &syms, &sink, &refs, &lo, &hi);
        std::string seen;
        for (const ev_component_state &c : sink.comps)
            for (const ev_observation &o : c.kept)
                if (o.method == EVM_COMPILATION_UNIT)
                    seen += std::string(sink.names[(size_t)o.component]) + " " + o.where + "\n";
        for (uint64_t k = 0; k < syms.count; k++)
            if (k < sink.owner.size() && sink.owner[k])
                seen += std::string(syms.names[k]) + " of " + sink.names[(size_t)sink.owner[k] - 1] + "\n";
        ASSERT_EQ(lo.size(), 1u);
        // The version symbol's pointer, followed to its text.
        const ev_elf v{&img, nullptr, nullptr};
        ev_read_anchored(&v, &refs, &sink);
        for (const ev_component_state &c : sink.comps)
            for (const ev_observation &o : c.kept)
                if (o.method == EVM_DATA_SYMBOL) seen += std::string(o.where) + " " + o.version + "\n";
        symtab_free(&syms);
        if (first.empty()) {
            first = seen;
            EXPECT_NE(seen.find("lwIP ../lwip/src/core/ipv4/etharp.c\n"), std::string::npos) << seen;
            EXPECT_NE(seen.find("arp_table of lwIP\n"), std::string::npos) << seen;
            EXPECT_EQ(seen.find("linker_local of"), std::string::npos) << seen;
            EXPECT_NE(seen.find("wpa_supplicant_version 2.10.1\n"), std::string::npos) << seen;
        }
        EXPECT_EQ(seen, first);
    }
}

// The checked view answers 0 or false for every read that does not lie
// wholly inside it, at its end and near the top of the offsets.
TEST(ByteView, ReadsOutsideAnswerNothing) {
    const uint8_t b[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    const byte_view v = bytes_of(b, sizeof b);
    EXPECT_EQ(u32le_at(v, 0), 0x44332211u);
    EXPECT_EQ(u32_at(v, 2, true), 0x33445566u);
    EXPECT_EQ(u16le_at(v, 4), 0x6655u);
    EXPECT_EQ(u64_at(v, 0, false), 0u);
    const uint64_t outside[] = {3, 6, 7, UINT64_MAX - 1, UINT64_MAX};
    for (uint64_t off : outside) EXPECT_EQ(u32le_at(v, off), 0u) << off;
    EXPECT_EQ(u8_at(v, 6), 0u);
    byte_view s;
    EXPECT_TRUE(sub(v, 2, 4, &s));
    EXPECT_EQ(u16_at(s, 0, false), 0x4433u);
    EXPECT_EQ(u32le_at(s, 1), 0u);
    const std::pair<uint64_t, uint64_t> bad[] = {{2, 5}, {7, 0}, {1, UINT64_MAX}, {UINT64_MAX, 2}};
    for (const auto &p : bad) {
        EXPECT_FALSE(sub(v, p.first, p.second, &s)) << p.first << "+" << p.second;
        EXPECT_EQ(s.size, 0u);
    }
    EXPECT_EQ(u32le_at(bytes_of(nullptr, 100), 0), 0u);
}
