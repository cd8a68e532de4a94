// ELF32 little-endian image reader: header checks, machine names and
// symbol-name extraction. Every byte of the image is treated as hostile.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <vector>

struct elf_file {
    // Whole file, byte for byte. The buffer always has one extra zero byte
    // after `size` bytes so that a name running to the very end of the file
    // still ends inside the allocation.
    uint8_t *data;
    uint64_t size;
};

struct symtab {
    const char **names;  // point into the elf_file buffer, never copies
    uint64_t count;
    uint64_t cap;
};

int elf_load(const char *path, elf_file *f);
void elf_free(elf_file *f);
int elf_validate(const elf_file *f);
const char *elf_machine_name(uint16_t machine);
// Fills st with the names of f's symbol tables, reading f as 32-bit
// little-endian. 0, or -1 when memory ran out and names are missing: the
// list must then not be reported as the image's symbols.
int elf_extract_symbols(const elf_file *f, symtab *st);
// The same for an image of any class and byte order.
struct elf_reader;
int elf_symbols(const elf_reader &r, symtab *st);
// The same with the symbol tables' entries read through `read` (len bytes of
// the file from off into buf; false when they could not be read), a few
// hundred KiB at a time, instead of from the image, which then needs to hold
// only the header, the section header table and the string tables. 0, -1
// when memory ran out (as elf_symbols), -2 when a read failed.
struct elf_entry_source {
    void *ctx;
    bool (*read)(void *ctx, uint64_t off, uint8_t *buf, uint64_t len);
};
int elf_symbols_read(const elf_reader &r, const elf_entry_source &src, symtab *st);

// A symbol table the name list is made from, with its linked string table
// (offsets and lengths in the file; entries of the image's entry size).
struct elf_symbol_table {
    uint64_t section;  // its section header
    uint32_t type;     // SHT_SYMTAB or SHT_DYNSYM
    uint64_t off, entries, str_off, str_len;
};
// The symbol tables elf_symbols reads, in section order: symbol tables of
// the image's entry size lying inside the file, their string tables too.
// A table whose entries overlap those of one taken before is passed over,
// so each entry of the file is read once however many headers name it.
// Every other reader of the tables takes them from here.
void elf_symbol_tables(const elf_reader &r, std::vector<elf_symbol_table> *out);
// The same decision over a section table already read (every one of h's
// e_shnum headers, which lie inside the image); none when it holds fewer.
struct elf_header_fields;
struct elf_section;
void elf_symbol_tables_of(const elf_reader &r, const elf_header_fields &h, const std::vector<elf_section> &sections,
                          std::vector<elf_symbol_table> *out);
void symtab_free(symtab *st);

// A part of the file: len bytes from off.
struct elf_range {
    uint64_t off, len;
    // A string table whose names may run on past its end: a name starts
    // inside the table and ends at the next zero byte of the file.
    int32_t names;
    // A symbol table's entries, which elf_symbols_read reads itself.
    int32_t entries;
};
// The parts of an image beyond its header and section header table that
// elf_symbols and the listings read: each symbol table the symbol walk
// takes (elf_symbol_tables) with its string table, and the table of section
// names. They may overlap. r needs only the header and the section header table.
void elf_table_ranges(const elf_reader &r, std::vector<elf_range> *out);

// Allocates size + 1 bytes, the last one zero (the sentinel the name readers
// rely on). Returns null on failure or when size + 1 would overflow size_t.
uint8_t *elf_alloc_image(uint64_t size);

// For tests: when set, asked before each allocation of the symbol list;
// false makes that allocation fail as if memory had run out.
typedef bool (*elf_alloc_gate)(size_t bytes);
void elf_set_alloc_gate(elf_alloc_gate gate);

// Plain-text listings.
void elf_print_header_to(FILE *out, const elf_file *f);
void elf_print_header(const elf_file *f);
void elf_print_sections_to(FILE *out, const elf_file *f);
void elf_print_sections(const elf_file *f);
void elf_print_symbols_to(FILE *out, const elf_file *f);
void elf_print_symbols(const elf_file *f);
// The listings for an image of any class and byte order (the functions
// above read every image as 32-bit little-endian).
void elf_list_header(FILE *out, const elf_reader &r);
void elf_list_sections(FILE *out, const elf_reader &r);
void elf_list_symbols(FILE *out, const elf_reader &r);
// The listing of elf_list_symbols for the names elf_symbols gave.
void elf_list_symbol_names(FILE *out, const symtab *list);
