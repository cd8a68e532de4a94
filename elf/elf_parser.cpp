#include "elf/elf_parser.h"

#include "base/large_alloc.h"
#include "elf/elf_classify.h"
#include "elf/elf_reader.h"
#include "core/work_meter.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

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

namespace {

elf_alloc_gate alloc_gate = nullptr;

}  // namespace

void elf_set_alloc_gate(elf_alloc_gate gate) { alloc_gate = gate; }

uint8_t *elf_alloc_image(uint64_t size) {
    if (size > (uint64_t)SIZE_MAX - SENTINEL) return nullptr;
    uint8_t *p = (uint8_t *)large_alloc((size_t)(size + SENTINEL));
    if (p) p[size] = 0;
    return p;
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
    static const char *const LINE[] = {
        nullptr,
        "Error: file too small to be an ELF\n",
        "Error: not an ELF file (bad magic)\n",
        nullptr,
        "Error: this build reads 32-bit ELF only.\n"
        "       Firmware for 32-bit MCUs (STM32, ESP32, nRF) is what\n"
        "       this tool targets. 64-bit host binaries are not firmware.\n",
        "Error: only little-endian ELF is supported\n",
        "Error: section table lies outside the file\n",
    };
    elf_verdict v = elf_classify(f->data, f->size, 0);
    if (v == ELF_ACCEPTED) return 0;
    // The reader's own check knows only "not 1" for either byte.
    if (v == ELF_ODD_IDENT) v = f->data[4] != 1 ? ELF_BAD_CLASS : ELF_BAD_ENCODING;
    fputs(LINE[v], stderr);
    return -1;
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

// Returns 0 when the name could not be stored.
int symtab_append(symtab *st, const char *name) {
    if (st->count == st->cap) {
        uint64_t want = st->cap == 0 ? 1024 : st->count * 2;
        if (want > SIZE_MAX / sizeof(const char *)) return 0;
        if (alloc_gate && !alloc_gate((size_t)want * sizeof(const char *))) return 0;
        void *p = realloc((void *)st->names, (size_t)want * sizeof(const char *));
        if (!p) return 0;
        st->names = (const char **)p;
        st->cap = want;
    }
    st->names[st->count++] = name;
    return 1;
}

using used_table = elf_symbol_table;

// Whether section header i is a symbol table that contributes names, tested
// in the order the walk defines. header(i, &sh) reads section header i.
template <class Header>
bool used_section(const elf_reader &r, const elf_header_fields &h, uint64_t i, Header header, used_table *t) {
    const uint64_t size = r.size;
    // Fields outside the image read as 0, as the product defines; the
    // section table itself is inside the image for every validated one.
    elf_section sh, link;
    header(i, &sh);
    if (sh.type != 2 && sh.type != 11) return false;
    if (sh.link >= h.shnum) return false;
    const uint64_t es = elf_symbol_entry_size(r);
    if (sh.entsize != es) return false;
    if (sh.offset > size || sh.size > size - sh.offset) return false;
    header(sh.link, &link);
    if (link.offset > size || link.size > size - link.offset) return false;
    if (sh.size / es < 1) return false;
    *t = used_table{i, sh.type, sh.offset, sh.size / es, link.offset, link.size};
    return true;
}

// Appends the names of table t to st. The st_name field opens every entry
// in both classes; only the entry size and the byte order differ, so the
// one loop serves all four kinds of image. The entries come from the image,
// or through src into buf, a piece at a time. Requires: the table lies
// inside the image (used_section). Returns 0, -1 when a name could not be
// stored, -2 when src failed.
template <int32_t BIG, uint64_t es>
int take_names(const uint8_t *d, const used_table &t, const elf_entry_source *src, std::vector<uint8_t> *buf,
               symtab *st) {
    const char *strings = (const char *)d + t.str_off;
    const uint64_t per_piece = src ? buf->size() / es : t.entries;
    int result = 0;
    for (uint64_t first = 0; first < t.entries; first += per_piece) {
        const uint64_t n = t.entries - first < per_piece ? t.entries - first : per_piece;
        const uint8_t *entry = d + t.off + first * es;
        if (src) {
            if (!src->read(src->ctx, t.off + first * es, buf->data(), n * es)) return -2;
            entry = buf->data();
        }
        if (st->cap - st->count >= n) {
            // Room for every entry of this piece: store without further checks.
            const char **out = st->names + st->count;
            for (uint64_t e = 0; e < n; e++, entry += es) {
                uint32_t name = elf_load32(entry, BIG);
                if (name != 0 && name < t.str_len) *out++ = strings + name;
            }
            st->count = (uint64_t)(out - st->names);
            continue;
        }
        for (uint64_t e = 0; e < n; e++, entry += es) {
            uint32_t name = elf_load32(entry, BIG);
            if (name == 0 || name >= t.str_len) continue;
            if (!symtab_append(st, strings + name)) result = -1;
        }
    }
    return result;
}

}  // namespace

namespace {

template <class Header>
void symbol_tables(const elf_reader &r, const elf_header_fields &h, Header header,
                   std::vector<elf_symbol_table> *out) {
    out->clear();
    if (h.shoff == 0 || h.shnum == 0 || !r.data) return;
    const uint64_t es = elf_symbol_entry_size(r);
    // Section headers can name the same entries again and again: 65535
    // headers over one table of 65536 entries would list four billion names
    // from a file of under 4 MiB, taking minutes and gigabytes. A symbol
    // table whose entries overlap those of a table taken before it is passed
    // over, so the list never holds more names than the file holds entries.
    std::map<uint64_t, uint64_t> taken;  // first byte of a table's entries -> one past the last
    used_table t;
    for (uint64_t i = 0; i < h.shnum; i++) {
        KESTRUM_WORK(1);
        if (!used_section(r, h, i, header, &t)) continue;
        uint64_t end = t.off + es * t.entries;
        auto next = taken.lower_bound(t.off);
        if (next != taken.end() && next->first < end) continue;
        if (next != taken.begin() && std::prev(next)->second > t.off) continue;
        taken.emplace(t.off, end);
        out->push_back(t);
    }
}

}  // namespace

void elf_symbol_tables(const elf_reader &r, std::vector<elf_symbol_table> *out) {
    const elf_header_fields h = elf_header(r);
    symbol_tables(r, h, [&](uint64_t i, elf_section *sh) { elf_section_at(r, h, i, sh); }, out);
}

void elf_symbol_tables_of(const elf_reader &r, const elf_header_fields &h, const std::vector<elf_section> &sections,
                          std::vector<elf_symbol_table> *out) {
    if (sections.size() < h.shnum) {
        out->clear();
        return;
    }
    symbol_tables(r, h, [&](uint64_t i, elf_section *sh) { *sh = sections[(size_t)i]; }, out);
}

namespace {

// The symbol walk; entries from the image when src is null.
int symbols_from(const elf_reader &r, const elf_entry_source *src, symtab *st);

int symbols_from(const elf_reader &r, const elf_entry_source *src, symtab *st) {
    st->names = nullptr;
    st->count = 0;
    st->cap = 0;
    const elf_header_fields h = elf_header(r);
    if (h.shoff == 0 || h.shnum == 0 || !r.data) return 0;
    std::vector<elf_symbol_table> tables;
    elf_symbol_tables(r, &tables);
    uint64_t entries = 0;
    for (const elf_symbol_table &t : tables) entries += t.entries;
    if (entries == 0) return 0;

    // The array is allocated once, for every entry of the tables taken,
    // instead of being copied and faulted in again at every doubling; pages
    // that no name reaches are never touched, so they cost no memory. If
    // that allocation fails the walk grows the array step by step as usual.
    uint64_t room = 1024;
    while (room < entries) room *= 2;
    bool at_once = false;
    if (room <= SIZE_MAX / sizeof(const char *) && (!alloc_gate || alloc_gate((size_t)room * sizeof(const char *)))) {
        st->names = (const char **)large_alloc((size_t)room * sizeof(const char *));
        if (st->names) {
            st->cap = room;
            at_once = true;
        }
    }

    // Pieces of 256 KiB, whole entries of either size.
    std::vector<uint8_t> buf;
    if (src) {
        try {
            buf.resize((size_t)16 * 24 * 682);
        } catch (const std::bad_alloc &) {
            symtab_free(st);
            return -1;
        }
    }
    bool whole = true;
    for (const elf_symbol_table &t : tables) {
        // The entry size is a constant of each instance, so the common
        // 32-bit little-endian walk is the plain 16-byte loop it always was.
        const uint8_t *d = r.data;
        int got = r.is64 ? (r.big_endian ? take_names<1, 24>(d, t, src, &buf, st) : take_names<0, 24>(d, t, src, &buf, st))
                         : (r.big_endian ? take_names<1, 16>(d, t, src, &buf, st) : take_names<0, 16>(d, t, src, &buf, st));
        if (got == -2) {
            symtab_free(st);
            return -2;
        }
        if (got != 0) whole = false;
    }
    if (st->count == 0) {
        symtab_free(st);
        return whole ? 0 : -1;
    }
    // The capacity the list has when grown one name at a time from 1024;
    // the block holds at least that many.
    if (at_once) {
        uint64_t cap = 1024;
        while (cap < st->count) cap *= 2;
        st->cap = cap;
    }
    return whole ? 0 : -1;
}

}  // namespace

int elf_symbols(const elf_reader &r, symtab *st) { return symbols_from(r, nullptr, st); }

int elf_symbols_read(const elf_reader &r, const elf_entry_source &src, symtab *st) {
    return symbols_from(r, &src, st);
}

void elf_table_ranges(const elf_reader &r, std::vector<elf_range> *out) {
    out->clear();
    const elf_header_fields h = elf_header(r);
    if (h.shoff == 0 || h.shnum == 0 || !r.data) return;
    const uint64_t es = elf_symbol_entry_size(r);
    // Only the tables the walk takes: headers repeating a table add no range.
    std::vector<elf_symbol_table> tables;
    elf_symbol_tables(r, &tables);
    for (const elf_symbol_table &t : tables) {
        out->push_back(elf_range{t.off, es * t.entries, 0, 1});
        if (t.str_len > 0) out->push_back(elf_range{t.str_off, t.str_len, 1, 0});
    }
    elf_section sh;
    if (h.shstrndx < h.shnum) {
        elf_section_at(r, h, h.shstrndx, &sh);
        if (sh.offset <= r.size && sh.size <= r.size - sh.offset && sh.size > 0)
            out->push_back(elf_range{sh.offset, sh.size, 0, 0});
    }
}

int elf_extract_symbols(const elf_file *f, symtab *st) {
    return elf_symbols(elf_reader_le32(f->data, f->size), st);
}

void symtab_free(symtab *st) {
    free((void *)st->names);
    st->names = nullptr;
    st->count = 0;
    st->cap = 0;
}
