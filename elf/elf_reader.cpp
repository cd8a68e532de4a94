// Named field reads for ELF images of both classes and byte orders, and the
// one classification the scan, the in-memory scan and elf_validate share.
#include "elf/elf_reader.h"

#include "elf/elf_classify.h"

elf_reader elf_reader_over(const uint8_t *data, uint64_t size) {
    elf_reader r;
    r.data = data;
    r.size = data ? size : 0;
    r.is64 = r.size > 4 && data[4] == 2;
    r.big_endian = r.size > 5 && data[5] == 2;
    return r;
}

elf_reader elf_reader_le32(const uint8_t *data, uint64_t size) {
    elf_reader r;
    r.data = data;
    r.size = data ? size : 0;
    r.is64 = 0;
    r.big_endian = 0;
    return r;
}

static inline byte_view view_of(const elf_reader &r) { return bytes_of(r.data, r.size); }

uint16_t elf_read16(const elf_reader &r, uint64_t off) { return u16_at(view_of(r), off, r.big_endian != 0); }

uint32_t elf_read32(const elf_reader &r, uint64_t off) { return u32_at(view_of(r), off, r.big_endian != 0); }

uint64_t elf_read64(const elf_reader &r, uint64_t off) { return u64_at(view_of(r), off, r.big_endian != 0); }

uint64_t elf_read_word(const elf_reader &r, uint64_t off) {
    return r.is64 ? elf_read64(r, off) : elf_read32(r, off);
}

elf_header_fields elf_header(const elf_reader &r) {
    elf_header_fields h;
    h.type = elf_read16(r, 16);
    h.machine = elf_read16(r, 18);
    if (r.is64) {
        h.entry = elf_read64(r, 24);
        h.phoff = elf_read64(r, 32);
        h.shoff = elf_read64(r, 40);
        h.phnum = elf_read16(r, 56);
        h.shentsize = elf_read16(r, 58);
        h.shnum = elf_read16(r, 60);
        h.shstrndx = elf_read16(r, 62);
    } else {
        h.entry = elf_read32(r, 24);
        h.phoff = elf_read32(r, 28);
        h.shoff = elf_read32(r, 32);
        h.phnum = elf_read16(r, 44);
        h.shentsize = elf_read16(r, 46);
        h.shnum = elf_read16(r, 48);
        h.shstrndx = elf_read16(r, 50);
    }
    return h;
}

bool elf_section_table_inside(const elf_reader &r, const elf_header_fields &h) {
    if (h.shoff == 0) return true;
    // shnum is at most 65535 and a header at most 64 bytes: no overflow.
    return h.shoff <= r.size && r.size - h.shoff >= elf_section_header_size(r) * h.shnum;
}

bool elf_section_at(const elf_reader &r, const elf_header_fields &h, uint64_t i, elf_section *out) {
    const uint64_t hs = elf_section_header_size(r);
    if (i > 0xFFFF || hs * (i + 1) > UINT64_MAX - h.shoff) {  // a 64-bit e_shoff near 2^64
        *out = elf_section{};
        return false;
    }
    const uint64_t at = h.shoff + hs * i;
    out->name = elf_read32(r, at);
    out->type = elf_read32(r, at + 4);
    if (r.is64) {
        out->flags = elf_read64(r, at + 8);
        out->addr = elf_read64(r, at + 16);
        out->offset = elf_read64(r, at + 24);
        out->size = elf_read64(r, at + 32);
        out->link = elf_read32(r, at + 40);
        out->info = elf_read32(r, at + 44);
        out->addralign = elf_read64(r, at + 48);
        out->entsize = elf_read64(r, at + 56);
    } else {
        out->flags = elf_read32(r, at + 8);
        out->addr = elf_read32(r, at + 12);
        out->offset = elf_read32(r, at + 16);
        out->size = elf_read32(r, at + 20);
        out->link = elf_read32(r, at + 24);
        out->info = elf_read32(r, at + 28);
        out->addralign = elf_read32(r, at + 32);
        out->entsize = elf_read32(r, at + 36);
    }
    return i < h.shnum && h.shoff <= r.size && (r.size - h.shoff) / hs > i;
}

bool elf_symbol_at(const elf_reader &r, const elf_section &table, uint64_t i, elf_symbol *out) {
    const uint64_t es = elf_symbol_entry_size(r);
    if (table.offset > r.size || table.size > r.size - table.offset || i >= table.size / es) return false;
    const uint64_t at = table.offset + es * i;
    out->name = elf_read32(r, at);
    if (r.is64) {
        out->info = r.data[at + 4];
        out->other = r.data[at + 5];
        out->shndx = elf_read16(r, at + 6);
        out->value = elf_read64(r, at + 8);
        out->size = elf_read64(r, at + 16);
    } else {
        out->value = elf_read32(r, at + 4);
        out->size = elf_read32(r, at + 8);
        out->info = r.data[at + 12];
        out->other = r.data[at + 13];
        out->shndx = elf_read16(r, at + 14);
    }
    return true;
}

elf_verdict elf_classify(const uint8_t *d, uint64_t size, int32_t extended) {
    if (!d || size < 52) return ELF_TOO_SMALL;
    if (d[0] != 0x7F || d[1] != 'E' || d[2] != 'L' || d[3] != 'F') return ELF_BAD_MAGIC;
    // Only the defined values, 2 for 64-bit and 2 for big-endian, get their
    // own message; any other value is no ELF class or byte order at all.
    if ((d[4] != 1 && d[4] != 2) || (d[5] != 1 && d[5] != 2)) return ELF_ODD_IDENT;
    const bool is64 = d[4] == 2, big = d[5] == 2;
    if (d[4] != 1 && !(extended && is64)) return ELF_BAD_CLASS;
    if (d[5] != 1 && !(extended && big)) return ELF_BAD_ENCODING;
    elf_reader r = elf_reader_over(d, size);
    if (r.is64 && size < 64) return ELF_TOO_SMALL;
    if (!elf_section_table_inside(r, elf_header(r))) return ELF_TABLE_OUTSIDE;
    return ELF_ACCEPTED;
}

status elf_open(const uint8_t *data, uint64_t size, const scan_options &opts, elf_reader *out) {
    switch (elf_classify(data, size, opts.extended)) {
    case ELF_ACCEPTED:
        *out = elf_reader_over(data, size);
        return status_ok();
    case ELF_TOO_SMALL:
    case ELF_BAD_MAGIC:
        return status_fail(STATUS_NOT_ELF,
                           "That is not an ELF file.\n\nChoose the unstripped .elf your toolchain produces, not the "
                           ".bin or .hex you flash onto the device. The .elf is normally in your build output folder.");
    case ELF_BAD_CLASS:
        return status_fail(STATUS_UNSUPPORTED_CLASS,
                           "That is a 64-bit ELF file.\n\nThis tool reads firmware for 32-bit microcontrollers such "
                           "as STM32, ESP32 and RP2040. A 64-bit binary is a program for a desktop or server, not a "
                           "device image.");
    case ELF_BAD_ENCODING:
        return status_fail(STATUS_UNSUPPORTED_ENCODING, "That ELF file is big-endian, which this tool does not read.");
    case ELF_TABLE_OUTSIDE:
        // The specified scan's message for its own class; a 64-bit or
        // big-endian file read with --extended is one, so it is told what
        // is wrong with it.
        if (opts.extended && size >= 6 && (data[4] == 2 || data[5] == 2))
            return status_fail(STATUS_BAD_LAYOUT, "That ELF file is damaged: its section header table lies outside the file.");
        return status_fail(STATUS_BAD_LAYOUT, "That is not a 32-bit little-endian ELF file.");
    case ELF_ODD_IDENT:
    default:
        return status_fail(STATUS_BAD_LAYOUT, "That is not a 32-bit little-endian ELF file.");
    }
}
