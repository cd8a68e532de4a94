// The readers of --extended and the review take the symbol tables the name
// list is made from, each entry once however many section headers name it,
// and find the section holding an address by a sorted map that answers as
// a walk of the section table in order would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elf/elf_image.h"
#include "elf/elf_parser.h"
#include "elf/elf_reader.h"
#include "elf_builder.h"
#include "identify/fingerprint.h"
#include "identify/review.h"

namespace {

struct Entry {
    std::string name;
    uint32_t value;
    uint8_t info;  // type | bind << 4
};

// Two rules: alpha, found by its two names, and beta, never found (its
// one signature is worth less than its threshold) but with names under
// its namespace: ten between alpha's two symbols in address order (alpha's
// own helpers, taken out again) and ten after them (a near miss).
const fingerprint_sig ALPHA_SIGS[] = {{"alpha_init", SIG_EXACT, 1, 1}, {"alpha_run", SIG_EXACT, 1, 1}};
const fingerprint_sig BETA_SIGS[] = {{"beta_open", SIG_EXACT, 1, 1}};
const char *const ALPHA_NS[] = {"alpha_"};
const char *const BETA_NS[] = {"beta_"};
const fingerprint_rule RULES[] = {
    {"alpha", "a", "pkg:generic/alpha", "", ALPHA_SIGS, 2, 2, nullptr, 0, ALPHA_NS, 1},
    {"beta", "b", "pkg:generic/beta", "", BETA_SIGS, 1, 10, nullptr, 0, BETA_NS, 1},
};

std::vector<Entry> review_entries() {
    std::vector<Entry> e;
    e.push_back({"alpha.c", 0, 0x04});       // a file entry
    e.push_back({"_estack", 0x2000, 0x10});  // a linker-script symbol
    e.push_back({"alpha_init", 0x1000, 0x12});
    for (int i = 0; i < 10; i++) e.push_back({"beta_inner" + std::to_string(i), 0x1004 + 4u * (uint32_t)i, 0x12});
    e.push_back({"alpha_run", 0x1100, 0x12});
    for (int i = 0; i < 10; i++) e.push_back({"beta_outer" + std::to_string(i), 0x1200 + 4u * (uint32_t)i, 0x11});
    return e;
}

// An image with .text (index 1) and a symbol table of entries (index 3,
// its strings at 2); then `repeats` more section headers of type
// `repeat_type` naming the table's entries from `shift` bytes on.
std::vector<uint8_t> image_with(const std::vector<Entry> &entries, int repeats, uint32_t repeat_type, uint32_t shift) {
    ElfBuilder b;
    TestSection text;
    text.type = 1;
    text.flags = 6;
    text.addr = 0x1000;
    text.bytes.assign(0x400, 0);
    b.add_section(text);
    TestSection str, tab;
    str.type = 3;
    str.bytes.push_back(0);
    tab.type = 2;
    tab.entsize = 16;
    tab.link = 2;
    tab.bytes.assign(16, 0);
    for (const Entry &s : entries) {
        uint8_t e[16] = {0};
        ElfBuilder::put32(e, (uint32_t)str.bytes.size());
        ElfBuilder::put32(e + 4, s.value);
        e[12] = s.info;
        ElfBuilder::put16(e + 14, 1);
        tab.bytes.insert(tab.bytes.end(), e, e + 16);
        str.bytes.insert(str.bytes.end(), s.name.begin(), s.name.end());
        str.bytes.push_back(0);
    }
    b.add_section(str);
    b.add_section(tab);
    if (repeats == 0) return b.build();
    // Where the builder put the table: read back from the first build.
    const std::vector<uint8_t> first = b.build();
    auto u32 = [&](size_t at) {
        return (uint32_t)first[at] | (uint32_t)first[at + 1] << 8 | (uint32_t)first[at + 2] << 16 |
               (uint32_t)first[at + 3] << 24;
    };
    const size_t h = u32(32) + 40 * 3;
    TestSection again;
    again.type = repeat_type;
    again.entsize = 16;
    again.link = 2;
    again.raw_placement = true;
    again.offset = u32(h + 16) + shift;
    again.size = u32(h + 20) - shift;
    for (int i = 0; i < repeats; i++) b.add_section(again);
    return b.build();
}

struct Reviewed {
    uint64_t names = 0;
    size_t tables = 0, view_tables = 0, ranges = 0;
    std::string text;  // the near misses and the tally, as text
};

Reviewed review_of(const std::vector<uint8_t> &bytes) {
    Reviewed out;
    std::vector<uint8_t> copy(bytes);
    copy.push_back(0);  // the image's sentinel
    elf_file f{copy.data(), bytes.size()};
    std::vector<elf_symbol_table> tables;
    elf_symbol_tables(elf_reader_over(f.data, f.size), &tables);
    out.tables = tables.size();
    std::vector<elf_range> ranges;  // what a scan reads of the file for them
    elf_table_ranges(elf_reader_over(f.data, f.size), &ranges);
    out.ranges = ranges.size();
    elf_image img;
    elf_image_open(&f, &img);
    out.view_tables = img.tables.size();
    symtab syms{};
    EXPECT_EQ(elf_extract_symbols(&f, &syms), 0);
    out.names = syms.count;
    std::vector<component_match> matches;
    fingerprint_scan_rules(RULES, 2, &syms, &matches);
    review_findings *r = new review_findings;
    EXPECT_EQ(review_scan(&f, &syms, matches.data(), (int32_t)matches.size(), r, RULES, 2), 0);
    for (int32_t i = 0; i < r->n_near_misses; i++)
        out.text += std::string("near miss ") + r->near_misses[i].rule->name + " score " +
                    std::to_string(r->near_misses[i].score) + " names " +
                    std::to_string(r->near_misses[i].namespace_names) + "\n";
    out.text += "files " + std::to_string(r->file_entries) + " linker " + std::to_string(r->linker_symbols) +
                " unattributed " + std::to_string(r->unattributed) + "\n";
    for (int32_t i = 0; i < r->group_count; i++)
        out.text += std::string(r->groups[i].name) + " " + std::to_string(r->groups[i].count) + "\n";
    delete r;
    symtab_free(&syms);
    return out;
}

}  // namespace

// The fixture itself: one near miss of ten names (the ten between alpha's
// symbols are alpha's), one file entry, one linker-script symbol.
TEST(SymbolTables, ReviewFixtureHasOneNearMiss) {
    const Reviewed one = review_of(image_with(review_entries(), 0, 2, 0));
    EXPECT_EQ(one.tables, 1u);
    EXPECT_EQ(one.names, review_entries().size());
    EXPECT_NE(one.text.find("near miss beta score 0 names 10\n"), std::string::npos) << one.text;
    EXPECT_NE(one.text.find("files 1 linker 1"), std::string::npos) << one.text;
}

// Section headers naming the same entries again, whole or in part, as
// either kind of table: every reader takes the first table only, and the
// review finds what it finds in the image with one header.
TEST(SymbolTables, HeadersRepeatingATableAreReadOnce) {
    const Reviewed one = review_of(image_with(review_entries(), 0, 2, 0));
    struct Case {
        int repeats;
        uint32_t type;
        uint32_t shift;  // bytes into the table where the repeats begin
    } cases[] = {
        {1, 2, 0}, {30000, 2, 0}, {30000, 11, 0}, {1000, 2, 16}, {1000, 11, 8 * 16},
    };
    for (const Case &c : cases) {
        const Reviewed many = review_of(image_with(review_entries(), c.repeats, c.type, c.shift));
        SCOPED_TRACE(std::to_string(c.repeats) + " headers of type " + std::to_string(c.type) + " from byte " +
                     std::to_string(c.shift));
        EXPECT_EQ(many.tables, 1u);
        EXPECT_EQ(many.view_tables, 1u);
        EXPECT_EQ(many.ranges, one.ranges);
        EXPECT_EQ(many.names, one.names);
        EXPECT_EQ(many.text, one.text);
    }
}

namespace {

// The plain statement of the lookup: the first allocated section in section
// order that holds file bytes for addr.
uint64_t lookup_by_walk(const elf_image &img, uint64_t addr, uint64_t *off) {
    for (const elf_section &s : img.sections) {
        if (s.type == 0 || s.type == 8 || !(s.flags & 2) || s.size == 0) continue;
        if (addr < s.addr || addr - s.addr >= s.size) continue;
        if (s.offset > img.bytes.size || s.size > img.bytes.size - s.offset) continue;
        *off = s.offset + (addr - s.addr);
        return s.size - (addr - s.addr);
    }
    return 0;
}

}  // namespace

// Thousands of sections overlapping each other in every way, some not
// allocated, without file bytes, empty or lying outside the file, a few at
// the top of the address space: every address at and around each section's
// ends is found where the walk in section order finds it.
TEST(ElfImageAddresses, SortedMapAnswersAsTheWalkInOrder) {
    ElfBuilder b;
    TestSection blob;  // the bytes every section below points into
    blob.type = 1;
    blob.bytes.assign(0x1000, 0xA5);
    b.add_section(blob);
    uint32_t seed = 12345;
    auto next = [&](uint32_t m) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % m;
    };
    for (int i = 0; i < 4000; i++) {
        TestSection s;
        s.raw_placement = true;
        const uint32_t kind = next(16);
        s.type = kind == 0 ? 0 : kind == 1 ? 8 : 1;
        s.flags = kind == 2 ? 4 : 6;
        s.addr = i % 97 == 0 ? 0xFFFFF000u + next(0x1000) : 0x08000000u + next(0x8000);
        s.size = kind == 3 ? 0 : next(kind == 4 ? 0x4000 : 0x300);
        s.offset = kind == 5 ? 0xFFFFFF00u : 0x40 + next(0x800);
        b.add_section(s);
    }
    std::vector<uint8_t> bytes = b.build();
    const uint64_t size = bytes.size();
    bytes.push_back(0);
    elf_file f{bytes.data(), size};
    elf_image img;
    elf_image_open(&f, &img);
    ASSERT_EQ(img.sections.size(), 4002u);
    std::vector<uint32_t> probes = {0, 1, 0x07FFFFFF, 0xFFFFFFFF, 0xFFFFFFFE};
    for (const elf_section &s : img.sections)
        for (uint32_t d : {0u, 1u, 2u}) {
            const uint32_t lo = (uint32_t)s.addr, hi = (uint32_t)(s.addr + s.size);
            probes.insert(probes.end(), {lo - d, lo + d, hi - d, hi + d});
        }
    size_t found = 0;
    for (uint32_t a : probes) {
        uint64_t want_off = 0, got_off = 0;
        const uint64_t want = lookup_by_walk(img, a, &want_off), got = elf_image_addr_to_offset(img, a, &got_off);
        ASSERT_EQ(got, want) << std::hex << "address 0x" << a;
        if (want) {
            ASSERT_EQ(got_off, want_off) << std::hex << "address 0x" << a;
            found++;
        }
    }
    EXPECT_GT(found, probes.size() / 4);  // the probes meet sections, not only gaps
}
