#include "elf/elf_image.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "core/work_meter.h"

void elf_image_open(const uint8_t *data, uint64_t size, elf_image *img) {
    img->bytes = bytes_of(data, size);
    img->r = elf_reader_over(data, size);
    img->h = elf_header_fields{};
    img->sections.clear();
    img->shstr_off = img->shstr_len = 0;
    img->tables.clear();
    img->spans.clear();
    img->spans_made = false;
    // A class or byte order the file does not name (a .hex or .uf2 read with
    // --extended, a damaged header) has no tables to read.
    const byte_view b = img->bytes;
    if (!bv_has(b, 0, 6) || memcmp(b.data, "\x7f" "ELF", 4) != 0) return;
    if ((b.data[4] != 1 && b.data[4] != 2) || (b.data[5] != 1 && b.data[5] != 2)) return;
    if (b.size < elf_header_size(img->r)) return;
    img->h = elf_header(img->r);
    const elf_header_fields &h = img->h;
    if (h.shoff == 0 || h.shnum == 0 || !elf_section_table_inside(img->r, h)) return;
    // Every header once, here; each reader above takes them from the list.
    img->sections.resize(h.shnum);
    for (uint64_t i = 0; i < h.shnum; i++) {
        KESTRUM_WORK(1);
        elf_section_at(img->r, h, i, &img->sections[(size_t)i]);
    }
    if (h.shstrndx < h.shnum) {
        const elf_section &s = img->sections[h.shstrndx];
        if (bv_has(b, s.offset, s.size)) {
            img->shstr_off = s.offset;
            img->shstr_len = s.size;
        }
    }
    elf_symbol_tables_of(img->r, h, img->sections, &img->tables);
}

const char *elf_image_section_name(const elf_image &img, const elf_section &s) {
    if (s.name >= img.shstr_len) return "";
    // The image's sentinel byte ends a name that runs to the end of the file.
    return (const char *)img.bytes.data + img.shstr_off + s.name;
}

namespace {

// The spans of the allocated sections that hold file bytes, each address
// given to the first section in section order that holds it, as a walk of
// the table in order would find it. The sections are laid down in order on
// what is still free; the addresses already given are kept as merged runs,
// so finding the free parts of a section costs a few steps of the map
// however the sections overlap (each run met is merged away).
void make_spans(const elf_image &img) {
    img.spans_made = true;
    std::vector<elf_span> &out = img.spans;
    out.clear();
    std::map<uint64_t, uint64_t> given;  // merged runs: lo -> hi
    for (const elf_section &s : img.sections) {
        KESTRUM_WORK(1);
        if (s.type == ELF_SHT_NULL || s.type == ELF_SHT_NOBITS || !(s.flags & ELF_SHF_ALLOC) || s.size == 0) continue;
        if (!bv_has(img.bytes, s.offset, s.size)) continue;
        const uint64_t lo = s.addr, hi = s.size > UINT64_MAX - s.addr ? UINT64_MAX : s.addr + s.size;
        auto it = given.upper_bound(lo);
        if (it != given.begin() && std::prev(it)->second >= lo) it = std::prev(it);
        uint64_t at = lo, run_lo = lo, run_hi = hi;
        while (it != given.end() && it->first <= hi) {
            KESTRUM_WORK(1);
            if (it->first > at) out.push_back(elf_span{at, it->first, s.addr, s.offset, s.size});
            if (it->second > at) at = it->second;
            run_lo = std::min(run_lo, it->first);
            run_hi = std::max(run_hi, it->second);
            it = given.erase(it);
        }
        if (at < hi) out.push_back(elf_span{at, hi, s.addr, s.offset, s.size});
        given.emplace(run_lo, run_hi);
    }
    std::sort(out.begin(), out.end(), [](const elf_span &a, const elf_span &b) {
        KESTRUM_WORK(1);
        return a.lo < b.lo;
    });
}

}  // namespace

uint64_t elf_image_addr_to_offset(const elf_image &img, uint64_t addr, uint64_t *off) {
    if (!img.spans_made) make_spans(img);
    KESTRUM_WORK(1);
    const std::vector<elf_span> &sp = img.spans;
    auto it = std::upper_bound(sp.begin(), sp.end(), addr, [](uint64_t a, const elf_span &s) { return a < s.lo; });
    if (it == sp.begin() || addr >= (--it)->hi) return 0;
    *off = it->offset + (addr - it->addr);
    return it->size - (addr - it->addr);
}

void elf_sym_walk_begin(const elf_image &img, uint32_t only_type, elf_sym_walk *w) {
    w->img = &img;
    w->only_type = only_type;
    w->t = 0;
    w->e = 0;
}

bool elf_sym_next(elf_sym_walk *w, elf_sym *out) {
    const std::vector<elf_symbol_table> &tables = w->img->tables;
    while (w->t < tables.size() &&
           (w->e >= tables[w->t].entries || (w->only_type != 0 && tables[w->t].type != w->only_type))) {
        w->t++;
        w->e = 0;
    }
    if (w->t >= tables.size()) return false;
    KESTRUM_WORK(1);
    const elf_symbol_table &t = tables[w->t];
    const elf_reader &r = w->img->r;
    const bool big = r.big_endian != 0;
    // Requires: the table lies inside the image (elf_symbol_tables took it so).
    const uint8_t *d = w->img->bytes.data;
    const uint8_t *b = d + t.off + elf_symbol_entry_size(r) * w->e;
    out->first_in_table = w->e == 0;
    w->e++;
    const uint32_t name = load_u32(b, big);
    uint8_t info;
    if (r.is64) {
        info = b[4];
        out->shndx = load_u16(b + 6, big);
        out->value = load_u64(b + 8, big);
        out->size = load_u64(b + 16, big);
    } else {
        out->value = load_u32(b + 4, big);
        out->size = load_u32(b + 8, big);
        info = b[12];
        out->shndx = load_u16(b + 14, big);
    }
    out->type = info & 0xF;
    out->bind = info >> 4;
    out->named = name != 0 && name < t.str_len;
    out->name = out->named ? (const char *)d + t.str_off + name : "";
    return true;
}
