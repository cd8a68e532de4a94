// Hostile images through the whole scan_file road: each row names the exact
// outcome (ok, message, and for analysed images the number of names). The
// suite also runs under AddressSanitizer, which turns any read outside the
// image buffer into a failure. Rows already covered by the scan and reader
// tests (empty file, directory, /dev/zero, the 512 MiB ceiling, each header
// check) are not repeated here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/scan.h"
#include "elf/elf_parser.h"
#include "elf_builder.h"

namespace {

const char *NOT_ELF =
    "That is not an ELF file.\n\nChoose the unstripped .elf your toolchain produces, not the .bin or .hex you "
    "flash onto the device. The .elf is normally in your build output folder.";
const char *OUTSIDE = "That is not a 32-bit little-endian ELF file.";
const char *STRIPPED =
    "That firmware has been stripped - it carries no symbol table, so there is nothing to identify components "
    "by.\n\nUse the unstripped .elf from your build directory. That is the file your linker produces, before "
    "objcopy or strip.";
const char *EMPTY = "That file is empty.";

using Bytes = std::vector<uint8_t>;

uint32_t get32(const Bytes &b, size_t off) {
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}
uint32_t shoff_of(const Bytes &b) { return get32(b, 32); }
// Writes one 32-bit field of section header i.
void set_sh(Bytes &b, int i, int field, uint32_t v) { ElfBuilder::put32(&b[shoff_of(b) + 40 * i + field], v); }
enum { SH_TYPE = 4, SH_OFFSET = 16, SH_SIZE = 20, SH_LINK = 24, SH_ENTSIZE = 36 };

// An image with one symbol table of three names; its section table is the
// last thing in the file. Sections: 0 null, 1 strings, 2 symbols.
Bytes three_names() {
    ElfBuilder b;
    b.add_symbols({"xTaskCreate", "sensor_init", "sensor_read"});
    return b.build();
}

// Symbol table 2 (strings 1) and symbol table 4 (strings 3).
Bytes two_tables() {
    ElfBuilder b;
    b.add_symbols({"first_a", "first_b"});
    b.add_symbols({"second_a"});
    return b.build();
}

struct Outcome {
    int ok;
    const char *msg;     // "" after a successful scan
    uint64_t names = 0;  // names listed, for analysed images
};

struct Row {
    std::string what;
    Bytes bytes;
    Outcome want;
    std::vector<std::string> listed = {};  // the names, where they matter
};

struct Scan {
    std::unique_ptr<scan_result> r{new scan_result()};
    ~Scan() { scan_free(r.get()); }
};

void expect_row(const Row &row) {
    std::string path = write_temp_file("hostile.elf", row.bytes);
    Scan s;
    scan_file(path.c_str(), s.r.get());
    const scan_result &r = *s.r;
    EXPECT_EQ(r.ok, row.want.ok) << row.what;
    EXPECT_STREQ(r.error, row.want.msg) << row.what;
    if (row.want.ok) {
        EXPECT_EQ(r.syms.count, row.want.names) << row.what;
        EXPECT_EQ(r.file_size, row.bytes.size()) << row.what;
    }
    if (!row.listed.empty()) {
        std::vector<std::string> got;
        for (uint64_t i = 0; i < r.syms.count; i++) got.push_back(r.syms.names[i]);
        EXPECT_EQ(got, row.listed) << row.what;
    }
}

}  // namespace

TEST(Hostile, ImageCutAtEveryHeaderFieldBoundary) {
    const Bytes whole = three_names();
    const uint32_t shoff = shoff_of(whole);
    std::vector<Row> rows;
    // ELF header fields: magic, class, data, version, padding, e_type,
    // e_machine, e_version, e_entry, e_phoff, e_shoff, e_flags, e_ehsize,
    // e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx.
    for (size_t cut : {1, 4, 5, 6, 7, 16, 18, 20, 24, 28, 32, 36, 40, 42, 44, 46, 48, 50, 51})
        rows.push_back({"header cut at " + std::to_string(cut), Bytes(whole.begin(), whole.begin() + cut),
                        {0, NOT_ELF}});
    // A complete header whose section table is gone.
    rows.push_back({"cut at 52", Bytes(whole.begin(), whole.begin() + 52), {0, OUTSIDE}});
    // Inside the section table, at each field of each header: the table
    // no longer fits, whichever header is cut.
    for (int i = 0; i < 3; i++)
        for (int field = 0; field < 40; field += 4) {
            size_t cut = shoff + 40 * i + field;
            if (cut == 0) continue;
            rows.push_back({"section header " + std::to_string(i) + " cut at field " + std::to_string(field),
                            Bytes(whole.begin(), whole.begin() + cut), {0, OUTSIDE}});
        }
    rows.push_back({"whole image", whole, {1, "", 3}});
    for (const Row &r : rows) expect_row(r);
}

TEST(Hostile, HeaderAndSectionTableShapes) {
    std::vector<Row> rows;
    const Bytes base = three_names();
    auto with = [&](std::function<void(Bytes &)> f) { Bytes b = base; f(b); return b; };
    const uint32_t table_end = shoff_of(base) + 3 * 40;
    ASSERT_EQ(table_end, base.size());

    // The section table against the end of the file.
    rows.push_back({"table ends one byte before the end", with([](Bytes &b) { b.push_back(0x5A); }),
                    {1, "", 3}});
    rows.push_back({"table ends at the end", base, {1, "", 3}});
    rows.push_back({"table ends one byte after the end", with([](Bytes &b) { b.pop_back(); }), {0, OUTSIDE}});
    rows.push_back({"e_shoff one byte past the end, no sections",
                    with([](Bytes &b) { ElfBuilder::put32(&b[32], (uint32_t)b.size() + 1); ElfBuilder::put16(&b[48], 0); }),
                    {0, OUTSIDE}});
    rows.push_back({"e_shoff at the very end, no sections",
                    with([](Bytes &b) { ElfBuilder::put32(&b[32], (uint32_t)b.size()); ElfBuilder::put16(&b[48], 0); }),
                    {0, STRIPPED}});
    rows.push_back({"e_shoff 0xFFFFFFFF",
                    with([](Bytes &b) { ElfBuilder::put32(&b[32], 0xFFFFFFFFu); }), {0, OUTSIDE}});
    rows.push_back({"e_shoff 0xFFFFFFFF, no sections",
                    with([](Bytes &b) { ElfBuilder::put32(&b[32], 0xFFFFFFFFu); ElfBuilder::put16(&b[48], 0); }),
                    {0, OUTSIDE}});

    // e_shnum far beyond what the file holds.
    rows.push_back({"e_shnum 65535", with([](Bytes &b) { ElfBuilder::put16(&b[48], 65535); }), {0, OUTSIDE}});
    rows.push_back({"e_shnum 65535 with e_shoff 0",
                    with([](Bytes &b) { ElfBuilder::put16(&b[48], 65535); ElfBuilder::put32(&b[32], 0); }),
                    {0, STRIPPED}});
    // Fewer sections than the table holds: the symbol table (index 2) is
    // no longer visited.
    rows.push_back({"e_shnum 2 hides the symbol table", with([](Bytes &b) { ElfBuilder::put16(&b[48], 2); }),
                    {0, STRIPPED}});
    // Odd, unaligned table position: still read byte by byte.
    {
        Bytes b(53, 0);
        b.insert(b.end(), base.begin() + 52, base.end());
        memcpy(b.data(), base.data(), 52);
        ElfBuilder::put32(&b[32], shoff_of(base) + 1);
        for (int i = 1; i < 3; i++) set_sh(b, i, SH_OFFSET, get32(b, shoff_of(b) + 40 * i + SH_OFFSET) + 1);
        rows.push_back({"unaligned section table and sections", b, {1, "", 3}});
    }
    for (const Row &r : rows) expect_row(r);
}

TEST(Hostile, SymbolAndStringTables) {
    std::vector<Row> rows;
    auto one = [](std::function<void(Bytes &)> f) { Bytes b = three_names(); f(b); return b; };
    auto two = [](std::function<void(Bytes &)> f) { Bytes b = two_tables(); f(b); return b; };

    // sh_offset + sh_size past 2^32: a 32-bit sum would wrap into the file.
    rows.push_back({"symbol table offset + size wraps 32 bits",
                    two([](Bytes &b) { set_sh(b, 2, SH_SIZE, 0xFFFFFFF0u); }), {1, "", 1}, {"second_a"}});
    rows.push_back({"symbol table offset 0xFFFFFFF0, size 0x20",
                    two([](Bytes &b) { set_sh(b, 2, SH_OFFSET, 0xFFFFFFF0u); set_sh(b, 2, SH_SIZE, 0x20); }),
                    {1, "", 1}, {"second_a"}});
    rows.push_back({"string table offset + size wraps 32 bits",
                    two([](Bytes &b) { set_sh(b, 1, SH_SIZE, 0xFFFFFFF0u); }), {1, "", 1}, {"second_a"}});
    rows.push_back({"only table wraps: nothing left",
                    one([](Bytes &b) { set_sh(b, 2, SH_SIZE, 0xFFFFFFFFu); }), {0, STRIPPED}});

    // Entry sizes other than 16.
    rows.push_back({"entry size 0", one([](Bytes &b) { set_sh(b, 2, SH_ENTSIZE, 0); }), {0, STRIPPED}});
    rows.push_back({"entry size 24", one([](Bytes &b) { set_sh(b, 2, SH_ENTSIZE, 24); }), {0, STRIPPED}});
    rows.push_back({"entry size 24 beside a good table",
                    two([](Bytes &b) { set_sh(b, 2, SH_ENTSIZE, 24); }), {1, "", 1}, {"second_a"}});

    // Links.
    rows.push_back({"sh_link pointing at the symbol table itself",
                    one([](Bytes &b) { set_sh(b, 2, SH_LINK, 2); }), {1, "", 3}});
    rows.push_back({"sh_link 65535", one([](Bytes &b) { set_sh(b, 2, SH_LINK, 65535); }), {0, STRIPPED}});
    rows.push_back({"sh_link 0xFFFFFFFF", one([](Bytes &b) { set_sh(b, 2, SH_LINK, 0xFFFFFFFFu); }),
                    {0, STRIPPED}});
    rows.push_back({"sh_link to the null section (size 0: every name out of range)",
                    one([](Bytes &b) { set_sh(b, 2, SH_LINK, 0); }), {0, STRIPPED}});
    rows.push_back({"DYNSYM type is read like SYMTAB", one([](Bytes &b) { set_sh(b, 2, SH_TYPE, 11); }),
                    {1, "", 3}});

    // Name offsets at the edge of the string table ("\0xTaskCreate\0...").
    {
        Bytes b = three_names();
        uint32_t str_size = get32(b, shoff_of(b) + 40 + SH_SIZE);
        uint32_t sym_off = get32(b, shoff_of(b) + 80 + SH_OFFSET);
        ElfBuilder::put32(&b[sym_off + 16], str_size - 1);  // the last byte, a NUL
        ElfBuilder::put32(&b[sym_off + 32], str_size);      // one past: left out
        ElfBuilder::put32(&b[sym_off + 48], 0xFFFFFFFFu);   // far past: left out
        rows.push_back({"name offsets at, past and far past the last byte", b, {1, "", 1}, {""}});
    }
    // A string table whose last name has no terminator and ends at the very
    // last byte of the file; its last byte is also a name of its own.
    {
        Bytes b = three_names();
        uint32_t shoff = shoff_of(b);
        const char tail[] = {0, 'l', 'a', 's', 't'};
        b.insert(b.end(), tail, tail + 5);
        uint32_t str_off = (uint32_t)b.size() - 5;
        set_sh(b, 1, SH_OFFSET, str_off);
        set_sh(b, 1, SH_SIZE, 5);
        uint32_t sym_off = get32(b, shoff + 80 + SH_OFFSET);
        ElfBuilder::put32(&b[sym_off + 16], 1);
        ElfBuilder::put32(&b[sym_off + 32], 4);  // the last byte of the file
        ElfBuilder::put32(&b[sym_off + 48], 5);  // the size: left out
        rows.push_back({"last name runs to the last byte of the file", b, {1, "", 2}, {"last", "t"}});
    }
    // A symbol table whose size is not a whole number of entries.
    rows.push_back({"symbol table of 63 bytes reads three entries",
                    one([](Bytes &b) { set_sh(b, 2, SH_SIZE, 63); }), {1, "", 2}});
    rows.push_back({"symbol table of 15 bytes reads none", one([](Bytes &b) { set_sh(b, 2, SH_SIZE, 15); }),
                    {0, STRIPPED}});
    for (const Row &r : rows) expect_row(r);
}

TEST(Hostile, FilesThatAreNotRegular) {
    // A link to a directory, a link that loops and a named pipe cannot be
    // opened as a file; /dev/null reads as empty. (The plain directory and /dev/zero
    // are in the scan tests.)
    std::string file = write_temp_file("anchor.elf", three_names());
    std::string dir = file.substr(0, file.rfind('/'));
    std::string to_dir = dir + "/to-dir.elf", loop = dir + "/loop.elf";
    ASSERT_EQ(symlink(dir.c_str(), to_dir.c_str()), 0);
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    // A named pipe with no program writing to it: refused at once, where
    // opening it to read would wait for a writer.
    std::string fifo = dir + "/pipe.elf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const char *CANNOT_OPEN = "That file could not be opened. Check the path and that you have permission to read it.";
    struct Case {
        std::string path;
        const char *msg;
    } cases[] = {{to_dir, CANNOT_OPEN}, {loop, CANNOT_OPEN}, {fifo, CANNOT_OPEN}, {"/dev/null", EMPTY}, {"", CANNOT_OPEN}};
    for (const Case &c : cases) {
        Scan s;
        scan_file(c.path.c_str(), s.r.get());
        EXPECT_EQ(s.r->ok, 0) << c.path;
        EXPECT_STREQ(s.r->error, c.msg) << c.path;
        EXPECT_EQ(s.r->elf.data, nullptr) << c.path;
    }
    unlink(to_dir.c_str());
    unlink(loop.c_str());
    // The pipe stays in the test's own folder: only regular files are removed.
}

namespace {

// Headers 2 .. shnum-1 are symbol tables over entries of one run of n
// entries (each naming "a"), placed by place(i) as (first entry, entries);
// header 1 is the string table.
Bytes shared_entries(uint32_t shnum, uint32_t n, std::function<std::pair<uint32_t, uint32_t>(uint32_t)> place) {
    // The header, then the string table {0, 'a', 0, 0} at offset 52.
    Bytes b(56, 0);
    b[53] = 'a';
    const uint32_t sym = (uint32_t)b.size();
    for (uint32_t e = 0; e < n; e++) {
        uint8_t entry[16] = {1};
        b.insert(b.end(), entry, entry + 16);
    }
    const uint32_t shoff = (uint32_t)b.size();
    b.resize(b.size() + 40 * (size_t)shnum, 0);
    b[0] = 0x7f; b[1] = 'E'; b[2] = 'L'; b[3] = 'F'; b[4] = 1; b[5] = 1;
    ElfBuilder::put32(&b[32], shoff);
    ElfBuilder::put16(&b[48], (uint16_t)shnum);
    set_sh(b, 1, SH_TYPE, 3);
    set_sh(b, 1, SH_OFFSET, 52);
    set_sh(b, 1, SH_SIZE, 3);
    for (uint32_t i = 2; i < shnum; i++) {
        auto [first, count] = place(i);
        set_sh(b, (int)i, SH_TYPE, 2);
        set_sh(b, (int)i, SH_OFFSET, sym + 16 * first);
        set_sh(b, (int)i, SH_SIZE, 16 * count);
        set_sh(b, (int)i, SH_LINK, 1);
        set_sh(b, (int)i, SH_ENTSIZE, 16);
    }
    return b;
}

}  // namespace

// Section headers that name the same symbol entries again must not multiply
// the names: 65533 headers over one table of 4096 entries would otherwise
// list 268 million names (2 GiB of pointers, seconds of work) from a 2.7 MB
// file, and 65536 entries four billion. Each entry of the file is listed at
// most once: a table overlapping one taken before it is passed over.
TEST(Hostile, SymbolEntriesNamedByManyHeadersAreListedOnce) {
    const uint32_t n = 4096;
    std::vector<Row> rows;
    rows.push_back({"65535 headers over one table",
                    shared_entries(65535, n, [&](uint32_t) { return std::make_pair(0u, n); }), {1, "", n}});
    rows.push_back({"65535 headers over shifted, overlapping tables",
                    shared_entries(65535, n, [&](uint32_t i) { return std::make_pair(i % n, n - i % n); }),
                    {1, "", n - 2}});  // header 2 takes entries 2 to 4095; the rest overlap it
    rows.push_back({"a later, larger table around an earlier one",
                    shared_entries(4, n, [&](uint32_t i) { return i == 2 ? std::make_pair(10u, 5u) : std::make_pair(0u, n); }),
                    {1, "", 5}});
    // Tables that touch without overlapping are separate tables.
    rows.push_back({"one run of entries split between 4094 adjacent tables",
                    shared_entries(4096, n, [&](uint32_t i) { return std::make_pair(i, i + 1 == 4095 ? n - i : 1u); }),
                    {1, "", n - 2}});
    for (const Row &r : rows) expect_row(r);
}

// The section listing (kestrum-cli -v) over 65535 headers whose names all
// start in one long name table without a terminator: every row shows "?",
// and the table is searched for its terminator once, not once per header
// (65535 searches of a 1 MiB table are 64 GiB of reading).
TEST(Hostile, SectionListingOverALongUnterminatedNameTable) {
    const uint32_t shnum = 65535, table = 1u << 20;
    Bytes b(52, 0);
    b.resize(52 + table, 'n');
    const uint32_t shoff = (uint32_t)b.size();
    b.resize(b.size() + 40 * (size_t)shnum, 0);
    b[0] = 0x7f; b[1] = 'E'; b[2] = 'L'; b[3] = 'F'; b[4] = 1; b[5] = 1;
    ElfBuilder::put32(&b[32], shoff);
    ElfBuilder::put16(&b[48], (uint16_t)shnum);
    ElfBuilder::put16(&b[50], 1);  // e_shstrndx
    set_sh(b, 1, SH_TYPE, 3);
    set_sh(b, 1, SH_OFFSET, 52);
    set_sh(b, 1, SH_SIZE, table);
    for (uint32_t i = 2; i < shnum; i++) set_sh(b, (int)i, 0, i);  // sh_name: a different start each
    elf_file f{b.data(), b.size()};
    char *text = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&text, &len);
    ASSERT_NE(out, nullptr);
    elf_print_sections_to(out, &f);
    fclose(out);
    std::string listing(text, len);
    free(text);
    size_t rows = 0, unnamed = 0;
    for (size_t p = listing.find("\n  "); p != std::string::npos; p = listing.find("\n  ", p + 1)) {
        rows++;
        unnamed += listing.compare(p + 3, 2, "? ") == 0;
    }
    EXPECT_EQ(rows, shnum + 1u);  // the column heads, then one row per header
    EXPECT_EQ(unnamed, (size_t)shnum);
}
