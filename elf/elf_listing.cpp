// Plain-text listings of a loaded image: header summary, section table and
// symbol names. Every field is read through the bounds-checked helpers, so
// even an image that was never validated cannot make them read outside it.
#include <cinttypes>
#include <cstring>
#include <string>

#include "elf/elf_parser.h"
#include "elf/elf_reader.h"
#include "base/visible_text.h"

static const char *type_name(uint16_t e_type) {
    switch (e_type) {
    case 1: return "Relocatable";
    case 2: return "Executable";
    case 3: return "Shared object";
    case 4: return "Core dump";
    default: return "Unknown";
    }
}

static const char *section_type_name(uint32_t sh_type) {
    switch (sh_type) {
    case 0: return "NULL";
    case 1: return "PROGBITS";
    case 2: return "SYMTAB";
    case 3: return "STRTAB";
    case 8: return "NOBITS";
    case 11: return "DYNSYM";
    case 0x70000001: return "ARM_EXIDX";
    default: return "OTHER";
    }
}

void elf_list_header(FILE *out, const elf_reader &r) {
    const elf_header_fields h = elf_header(r);
    fputs("=== ELF Header ===\n", out);
    fprintf(out, "  Class        : %s, %s\n", r.is64 ? "64-bit" : "32-bit", r.big_endian ? "big-endian" : "little-endian");
    fprintf(out, "  Type         : %s\n", type_name(h.type));
    fprintf(out, "  Machine      : %s (0x%02x)\n", elf_machine_name(h.machine), h.machine);
    fprintf(out, "  Entry point  : 0x%08" PRIx64 "\n", h.entry);
    fprintf(out, "  Sections     : %d\n", h.shnum);
    fprintf(out, "  Program hdrs : %d\n", h.phnum);
}

void elf_print_header_to(FILE *out, const elf_file *f) { elf_list_header(out, elf_reader_le32(f->data, f->size)); }

void elf_print_header(const elf_file *f) { elf_print_header_to(stdout, f); }

// One past the last NUL byte of the name table, or 0 when it has none: a
// name ends inside the table exactly when it starts before that point.
// Found once per listing, so 65535 headers over one long unterminated table
// cost one pass over it, not one each.
static uint64_t names_end(const uint8_t *table, uint64_t table_size) {
    uint64_t end = table ? table_size : 0;
    while (end > 0 && table[end - 1] != 0) end--;
    return end;
}

// The name at offset name_off of the name table, or "?" when there is no
// table, the offset lies outside it, or the name does not end inside it.
static const char *section_name(const uint8_t *table, uint64_t terminated_end, uint32_t name_off) {
    if (!table || name_off >= terminated_end) return "?";
    return reinterpret_cast<const char *>(table + name_off);
}

void elf_list_sections(FILE *out, const elf_reader &r) {
    const elf_header_fields h = elf_header(r);
    if (h.shoff == 0 || h.shnum == 0) {
        fputs("\n=== Sections: none ===\n", out);
        return;
    }
    const uint8_t *names = nullptr;
    uint64_t names_size = 0;
    elf_section sh;
    if (h.shstrndx < h.shnum) {
        elf_section_at(r, h, h.shstrndx, &sh);
        if (sh.offset <= r.size && sh.size <= r.size - sh.offset) {
            names = r.data + sh.offset;
            names_size = sh.size;
        }
    }
    const uint64_t terminated_end = names_end(names, names_size);
    fprintf(out, "\n=== Sections (%d) ===\n", h.shnum);
    fprintf(out, "  %-28s %-12s %-12s %s\n", "Name", "Type", "Offset", "Size");
    for (uint32_t i = 0; i < h.shnum; i++) {
        elf_section_at(r, h, i, &sh);
        const std::string name = visible_text(section_name(names, terminated_end, sh.name));
        fprintf(out, "  %-28s %-12s 0x%08" PRIx64 "   %" PRIu64 " bytes\n", name.c_str(), section_type_name(sh.type),
                sh.offset, sh.size);
    }
}

void elf_print_sections_to(FILE *out, const elf_file *f) { elf_list_sections(out, elf_reader_le32(f->data, f->size)); }

void elf_print_sections(const elf_file *f) { elf_print_sections_to(stdout, f); }

void elf_list_symbols(FILE *out, const elf_reader &r) {
    symtab list = {nullptr, 0, 0};
    elf_symbols(r, &list);
    elf_list_symbol_names(out, &list);
    symtab_free(&list);
}

void elf_list_symbol_names(FILE *out, const symtab *list) {
    if (list->count == 0) {
        fputs("\n=== Symbols: none (stripped binary) ===\n", out);
    } else {
        fprintf(out, "\n=== Symbols (%llu) ===\n", (unsigned long long)list->count);
        for (uint64_t i = 0; i < list->count; i++) {
            fputs("  ", out);
            put_visible(out, list->names[i]);
            fputc('\n', out);
        }
    }
}

void elf_print_symbols_to(FILE *out, const elf_file *f) { elf_list_symbols(out, elf_reader_le32(f->data, f->size)); }

void elf_print_symbols(const elf_file *f) { elf_print_symbols_to(stdout, f); }
