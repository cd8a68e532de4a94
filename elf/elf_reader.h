// Named, bounds-checked access to an ELF image of either class and either
// byte order. Every field is assembled from bytes in the image's own order,
// so the same code reads 32- and 64-bit, little- and big-endian images, on
// any host. A read that does not lie wholly inside the image answers false
// (or 0 for the single-field reads) instead of reading outside it.
#pragma once
#include <cstdint>

#include "core/scan_options.h"
#include "core/status.h"

struct elf_reader {
    const uint8_t *data;
    uint64_t size;
    int32_t is64;        // class byte 2
    int32_t big_endian;  // data-encoding byte 2
};

// The header fields the scanner and the listings use, widened to 64 bits.
struct elf_header_fields {
    uint16_t type, machine;
    uint64_t entry, phoff, shoff;
    uint16_t phnum, shentsize, shnum, shstrndx;
};

struct elf_section {
    uint32_t name, type;
    uint64_t flags, addr, offset, size;
    uint32_t link, info;
    uint64_t addralign, entsize;
};

struct elf_symbol {
    uint32_t name;
    uint8_t info, other;
    uint16_t shndx;
    uint64_t value, size;
};

// Sizes of the records of the reader's class.
inline uint64_t elf_header_size(const elf_reader &r) { return r.is64 ? 64 : 52; }
inline uint64_t elf_section_header_size(const elf_reader &r) { return r.is64 ? 64 : 40; }
inline uint64_t elf_symbol_entry_size(const elf_reader &r) { return r.is64 ? 24 : 16; }

// A reader over data without any check beyond the class and encoding bytes
// (bytes 4 and 5; any value other than 2 reads as 32-bit / little-endian).
// For listings of images that were never validated.
elf_reader elf_reader_over(const uint8_t *data, uint64_t size);

// A reader that takes every image as 32-bit little-endian: the specified
// functions (elf_extract_symbols, the listings) read images that way.
elf_reader elf_reader_le32(const uint8_t *data, uint64_t size);

// Classifies and validates data as the scan accepts it, in the scan's
// order: ELF magic and header length, class, encoding, position of the
// section header table. Without opts.extended only 32-bit little-endian
// images pass, with today's codes and messages; with it 64-bit and
// big-endian images pass too. On success *out reads the image.
status elf_open(const uint8_t *data, uint64_t size, const scan_options &opts, elf_reader *out);

// Fields in the image's byte order; 0 when outside the image.
uint16_t elf_read16(const elf_reader &r, uint64_t off);
uint32_t elf_read32(const elf_reader &r, uint64_t off);
uint64_t elf_read64(const elf_reader &r, uint64_t off);
// A 32-bit field in a 32-bit image, a 64-bit one in a 64-bit image.
uint64_t elf_read_word(const elf_reader &r, uint64_t off);

elf_header_fields elf_header(const elf_reader &r);
// Section header i, read at shoff + i * elf_section_header_size (the
// header's e_shentsize is not trusted). Each field is read on its own, 0
// when it lies outside the image; the result says whether the whole header
// is inside and i is below e_shnum.
bool elf_section_at(const elf_reader &r, const elf_header_fields &h, uint64_t i, elf_section *out);
// Entry i of a symbol table section whose bytes lie inside the image.
bool elf_symbol_at(const elf_reader &r, const elf_section &table, uint64_t i, elf_symbol *out);

// Whether the section header table of h lies inside the image: e_shoff 0,
// or shnum whole headers between e_shoff and the end.
bool elf_section_table_inside(const elf_reader &r, const elf_header_fields &h);
