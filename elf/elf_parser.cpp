#include "elf/elf_parser.h"

#include <cstdlib>
#include <cstring>

namespace {

// Every loaded image carries this many zero bytes after its last byte, so a
// symbol name that runs to the very end of the file still ends inside the
// allocation.
const uint64_t SENTINEL = 1;

struct file_closer {
    FILE *f;
    ~file_closer() {
        if (f) fclose(f);
    }
};

}  // namespace

uint8_t *elf_alloc_image(uint64_t size) {
    if (size > (uint64_t)SIZE_MAX - SENTINEL) return nullptr;
    uint8_t *p = (uint8_t *)malloc((size_t)(size + SENTINEL));
    if (p) p[size] = 0;
    return p;
}

uint16_t elf_u16(const elf_file *f, uint64_t off) {
    if (!f->data || off > f->size || f->size - off < 2) return 0;
    const uint8_t *b = f->data + off;
    return (uint16_t)(b[0] | (b[1] << 8));
}

uint32_t elf_u32(const elf_file *f, uint64_t off) {
    if (!f->data || off > f->size || f->size - off < 4) return 0;
    const uint8_t *b = f->data + off;
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

int elf_load(const char *path, elf_file *f) {
    f->data = nullptr;
    f->size = 0;
    file_closer fc{fopen(path, "rb")};
    if (!fc.f) {
        fprintf(stderr, "Error: cannot open '%s'\n", path);
        return -1;
    }
    long len = -1;
    if (fseek(fc.f, 0, SEEK_END) == 0) len = ftell(fc.f);
    if (len <= 0 || fseek(fc.f, 0, SEEK_SET) != 0) {
        fprintf(stderr, "Error: '%s' is empty\n", path);
        return -1;
    }
    uint8_t *buf = elf_alloc_image((uint64_t)len);
    if (!buf) {
        fprintf(stderr, "Error: out of memory\n");
        return -1;
    }
    if (fread(buf, 1, (size_t)len, fc.f) != (size_t)len) {
        fprintf(stderr, "Error: could not read full file\n");
        free(buf);
        return -1;
    }
    f->data = buf;
    f->size = (uint64_t)len;
    return 0;
}

void elf_free(elf_file *f) {
    free(f->data);
    f->data = nullptr;
    f->size = 0;
}

int elf_validate(const elf_file *f) {
    if (!f->data || f->size < 52) {
        fprintf(stderr, "Error: file too small to be an ELF\n");
        return -1;
    }
    const uint8_t *d = f->data;
    if (d[0] != 0x7F || d[1] != 'E' || d[2] != 'L' || d[3] != 'F') {
        fprintf(stderr, "Error: not an ELF file (bad magic)\n");
        return -1;
    }
    if (d[4] != 1) {
        fprintf(stderr,
                "Error: this build reads 32-bit ELF only.\n"
                "       Firmware for 32-bit MCUs (STM32, ESP32, nRF) is what\n"
                "       this tool targets. 64-bit host binaries are not firmware.\n");
        return -1;
    }
    if (d[5] != 1) {
        fprintf(stderr, "Error: only little-endian ELF is supported\n");
        return -1;
    }
    uint64_t shoff = elf_u32(f, 32);
    uint64_t shnum = elf_u16(f, 48);
    if (shoff == 0) return 0;
    if (shoff > f->size || f->size - shoff < 40 * shnum) {
        fprintf(stderr, "Error: section table lies outside the file\n");
        return -1;
    }
    return 0;
}

const char *elf_machine_name(uint16_t machine) {
    switch (machine) {
    case 0x00: return "None";
    case 0x02: return "SPARC";
    case 0x03: return "x86";
    case 0x04: return "Motorola 68000";
    case 0x08: return "MIPS";
    case 0x14: return "PowerPC";
    case 0x28: return "ARM 32-bit";
    case 0x53: return "AVR (ATmega / Arduino)";
    case 0x5E: return "Xtensa (ESP32 / ESP8266)";
    case 0xF3: return "RISC-V";
    default: return "Unknown";
    }
}

namespace {

// Returns 0 when the name could not be stored; the walk goes on regardless.
int symtab_append(symtab *st, const char *name) {
    if (st->count == st->cap) {
        uint64_t want = st->cap == 0 ? 1024 : st->count * 2;
        if (want > SIZE_MAX / sizeof(const char *)) return 0;
        void *p = realloc((void *)st->names, (size_t)want * sizeof(const char *));
        if (!p) return 0;
        st->names = (const char **)p;
        st->cap = want;
    }
    st->names[st->count++] = name;
    return 1;
}

}  // namespace

int elf_extract_symbols(const elf_file *f, symtab *st) {
    st->names = nullptr;
    st->count = 0;
    st->cap = 0;
    uint64_t size = f->size;
    uint64_t shoff = elf_u32(f, 32);
    uint64_t shnum = elf_u16(f, 48);
    if (shoff == 0 || shnum == 0) return 0;
    // Requires: the section table lies inside the image (elf_validate). The
    // bounded reads keep a broken caller from leaving the buffer all the same.
    for (uint64_t i = 0; i < shnum; i++) {
        uint64_t h = shoff + 40 * i;
        uint32_t type = elf_u32(f, h + 4);
        if (type != 2 && type != 11) continue;
        uint64_t link = elf_u32(f, h + 24);
        if (link >= shnum) continue;
        if (elf_u32(f, h + 36) != 16) continue;
        uint64_t off = elf_u32(f, h + 16), len = elf_u32(f, h + 20);
        if (off > size || len > size - off) continue;
        uint64_t lh = shoff + 40 * link;
        uint64_t str_off = elf_u32(f, lh + 16), str_len = elf_u32(f, lh + 20);
        if (str_off > size || str_len > size - str_off) continue;
        uint64_t n = len / 16;
        if (n < 1) continue;
        for (uint64_t e = 0; e < n; e++) {
            uint32_t name = elf_u32(f, off + 16 * e);
            if (name == 0 || name >= str_len) continue;
            symtab_append(st, (const char *)f->data + str_off + name);
        }
    }
    return 0;
}

void symtab_free(symtab *st) {
    free((void *)st->names);
    st->names = nullptr;
    st->count = 0;
    st->cap = 0;
}
