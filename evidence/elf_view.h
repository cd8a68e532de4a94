// The parts of an ELF32 little-endian image that the extended evidence
// reads beyond the symbol names: the section table (to turn an address into
// a file offset) and each symbol's value, size, type and place in its table.
// Every field comes through a bounds check; nothing here trusts a count or
// an offset in the file.
#pragma once
#include <cstdint>
#include <vector>
#include "elf/elf_parser.h"

struct elfview_section {
    uint32_t name;  // offset into the section-name table
    uint32_t type, flags, addr, offset, size;
};

enum : uint32_t { SHT_PROGBITS_ = 1, SHF_WRITE_ = 1, SHF_ALLOC_ = 2, SHF_EXECINSTR_ = 4 };
enum : uint8_t { STT_NOTYPE_ = 0, STT_OBJECT_ = 1, STT_FUNC_ = 2, STT_FILE_ = 4 };

// One symbol-table entry as the walk hands it on.
struct elfview_symbol {
    const char *name;   // inside the image (the image's sentinel ends it), "" for none
    uint32_t value, size;
    uint8_t type, bind;
    uint16_t shndx;
    bool first_in_table;  // the table's null entry: a new table begins
};

// A run of addresses [lo, hi) that one section holds file bytes for: the
// first in section order of those holding them.
struct elfview_span {
    uint64_t lo, hi;
    uint32_t addr, offset, size;  // the section's
};

// The section table in place. count is 0 when the image has none or when
// it does not lie inside the file.
struct elfview {
    const elf_file *img;
    uint64_t shoff;
    uint32_t count;
    uint32_t shstr_off, shstr_len;  // the section-name table, 0/0 when unusable
    // An image the scan kept only in part: the readers that follow an
    // address call fill for the bytes they take there (read from the file
    // into their place) and take none when it fails. Null when the image
    // holds every byte (elfview_open leaves it so).
    bool (*fill)(void *ctx, uint64_t off, uint64_t len);
    void *fill_ctx;
    // The address map, sorted by address, made at the first address lookup
    // (placing an offset, the other use of a view, needs none): a lookup
    // costs a binary search however many sections the image has.
    mutable std::vector<elfview_span> spans;
    mutable bool spans_made;
};

void elfview_open(const elf_file *img, elfview *v);
// Section i, or false when i is out of range.
bool elfview_section_at(const elfview *v, uint32_t i, elfview_section *s);
// The section's name, "" when it has none inside the name table.
const char *elfview_section_name(const elfview *v, const elfview_section *s);
// Bytes at the memory address addr of an allocated section that holds file
// bytes (not NOBITS): *off their file offset and the return the number of
// bytes from there to the section's end (0 when no such section holds addr).
// Where sections overlap, the first in section order holds the address.
uint64_t elfview_addr_to_offset(const elfview *v, uint32_t addr, uint64_t *off);

// The symbol tables the name list is made from (SHT_SYMTAB and SHT_DYNSYM
// with 16-byte entries, lying inside the file, their string table too), in
// section order. A table whose entries overlap one taken before is passed
// over, as the name list does. elfview_next gives one entry at a time; the
// null entry of each table is handed on too (its name is "").
struct elfview_table {
    uint64_t off, entries, str_off, str_len;
};
struct elfview_symwalk {
    const elfview *v;
    std::vector<elfview_table> tables;
    size_t t;       // current table
    uint64_t e;     // next entry in it
};

void elfview_walk_begin(const elfview *v, elfview_symwalk *w);
// False at the end of the last table. *named is true when the entry has a
// name inside its string table: exactly the entries the scan's name list
// holds, in the same order.
bool elfview_next(elfview_symwalk *w, elfview_symbol *s, bool *named);
