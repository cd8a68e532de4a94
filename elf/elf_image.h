// One ELF file as every reader beyond the name list sees it, whatever its
// class and byte order: the section table read once, the symbol tables the
// name list is made from (elf_symbol_tables, the overlap rule applied
// once), one walk of their entries, and the file offset of an address by a
// sorted table. Nothing above this reads a section header or a symbol
// entry from the bytes itself.
#pragma once
#include <cstdint>
#include <vector>

#include "elf/byte_view.h"
#include "elf/elf_parser.h"
#include "elf/elf_reader.h"

enum : uint32_t { ELF_SHT_NULL = 0, ELF_SHT_SYMTAB = 2, ELF_SHT_NOBITS = 8, ELF_SHT_DYNSYM = 11 };
enum : uint64_t { ELF_SHF_ALLOC = 2 };
enum : uint8_t { ELF_STT_NOTYPE = 0, ELF_STT_OBJECT = 1, ELF_STT_FUNC = 2, ELF_STT_FILE = 4 };

// A run of addresses [lo, hi) that one section holds file bytes for: the
// first in section order of those holding them.
struct elf_span {
    uint64_t lo, hi;
    uint64_t addr, offset, size;  // the section's
};

struct elf_image {
    // The file (or the parts a scan kept, every other byte 0). A zero byte
    // follows its last byte, as elf_alloc_image leaves it, so a name that
    // runs to the end of the file ends there.
    byte_view bytes;
    elf_reader r;
    elf_header_fields h;
    // Every section header in order; none when the file is not ELF of a
    // class and byte order it names, or its section table does not lie
    // inside the file.
    std::vector<elf_section> sections;
    uint64_t shstr_off, shstr_len;  // the section-name table, 0/0 when unusable
    std::vector<elf_symbol_table> tables;  // elf_symbol_tables, in section order
    // The address map, sorted by address, made at the first address lookup
    // (the symbol walk needs none): a lookup costs a binary search however
    // many sections the image has. Not safe to make from two threads.
    mutable std::vector<elf_span> spans;
    mutable bool spans_made;
};

// Reads the header and section table of data (size bytes and the zero byte
// after them) into *img. Throws std::bad_alloc when memory runs out.
void elf_image_open(const uint8_t *data, uint64_t size, elf_image *img);
inline void elf_image_open(const elf_file *f, elf_image *img) { elf_image_open(f->data, f->size, img); }

// The section's name, "" when it has none inside the name table.
const char *elf_image_section_name(const elf_image &img, const elf_section &s);

// Bytes at the memory address addr of an allocated section that holds file
// bytes (not NOBITS): *off their file offset and the return the number of
// bytes from there to the section's end (0 when no such section holds addr).
// Where sections overlap, the first in section order holds the address.
// A 64-bit section reaching past the top of the address space holds the
// addresses up to it.
uint64_t elf_image_addr_to_offset(const elf_image &img, uint64_t addr, uint64_t *off);

// One symbol-table entry in the image's own class and byte order.
struct elf_sym {
    const char *name;  // inside the image, "" when the entry has none inside its string table
    uint64_t value, size;
    uint8_t type, bind;
    uint16_t shndx;
    bool named;           // a name inside its string table: the entries the name list holds
    bool first_in_table;  // the table's null entry: a new table begins
};

// The entries of the chosen symbol tables, table after table in section
// order, the null entry of each included: exactly the entries whose names
// make the scan's name list, in the same order. only_type: SHT_SYMTAB or
// SHT_DYNSYM to walk the tables of that type alone, 0 for all.
struct elf_sym_walk {
    const elf_image *img;
    uint32_t only_type;
    size_t t;    // current table
    uint64_t e;  // next entry in it
};
void elf_sym_walk_begin(const elf_image &img, uint32_t only_type, elf_sym_walk *w);
// False after the last entry. Each entry counts one unit of work.
bool elf_sym_next(elf_sym_walk *w, elf_sym *out);
