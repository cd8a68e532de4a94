// Internal to the ELF reader: the one header check behind elf_open (the
// scan's messages) and elf_validate (the reader's own stderr lines), and
// the byte-order load both reading paths share.
#pragma once
#include <cstdint>

#include "elf/byte_view.h"

enum elf_verdict : int32_t {
    ELF_ACCEPTED = 0,
    ELF_TOO_SMALL,      // shorter than the header of its class
    ELF_BAD_MAGIC,
    ELF_ODD_IDENT,      // a class or byte-order byte that is neither 1 nor 2
    ELF_BAD_CLASS,      // not 1 (or 2 with extended)
    ELF_BAD_ENCODING,   // not 1 (or 2 with extended)
    ELF_TABLE_OUTSIDE,  // section header table not inside the file
};

// The checks in the order the product defines them. extended lets 64-bit
// and big-endian images pass.
elf_verdict elf_classify(const uint8_t *data, uint64_t size, int32_t extended);

inline uint32_t elf_load32(const uint8_t *b, int32_t big_endian) { return load_u32(b, big_endian != 0); }
