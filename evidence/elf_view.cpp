#include "evidence/elf_view.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "core/work_meter.h"
#include "elf/elf_reader.h"

void elfview_open(const elf_file *img, elfview *v) {
    v->img = img;
    v->shoff = 0;
    v->count = 0;
    v->shstr_off = v->shstr_len = 0;
    v->fill = nullptr;
    v->fill_ctx = nullptr;
    v->spans.clear();
    v->spans_made = false;
    // The tables are read as ELF32 little-endian: a 64-bit or big-endian
    // file (--extended reads those too) is read by its bytes alone.
    if (!img || !img->data || img->size < 52 || memcmp(img->data, "\x7f" "ELF\x01\x01", 6) != 0) return;
    uint64_t shoff = elf_u32(img, 32), shnum = elf_u16(img, 48);
    if (shoff == 0 || shnum == 0 || shoff > img->size || (img->size - shoff) / 40 < shnum) return;
    v->shoff = shoff;
    v->count = (uint32_t)shnum;
    uint32_t shstrndx = elf_u16(img, 50);
    elfview_section s;
    if (elfview_section_at(v, shstrndx, &s) && s.offset <= img->size && s.size <= img->size - s.offset) {
        v->shstr_off = s.offset;
        v->shstr_len = s.size;
    }
}

bool elfview_section_at(const elfview *v, uint32_t i, elfview_section *s) {
    if (i >= v->count) return false;
    uint64_t h = v->shoff + 40ull * i;
    s->name = elf_u32(v->img, h);
    s->type = elf_u32(v->img, h + 4);
    s->flags = elf_u32(v->img, h + 8);
    s->addr = elf_u32(v->img, h + 12);
    s->offset = elf_u32(v->img, h + 16);
    s->size = elf_u32(v->img, h + 20);
    return true;
}

const char *elfview_section_name(const elfview *v, const elfview_section *s) {
    if (s->name >= v->shstr_len) return "";
    // The image's sentinel byte ends a name that runs to the end of the file.
    return (const char *)v->img->data + v->shstr_off + s->name;
}

namespace {

// The spans of the allocated sections that hold file bytes, each address
// given to the first section in section order that holds it, as a walk of
// the table in order would find it. The sections are laid down in order on
// what is still free; the addresses already given are kept as merged runs,
// so finding the free parts of a section costs a few steps of the map
// however the sections overlap (each run met is merged away).
void make_spans(const elfview *v) {
    v->spans_made = true;
    std::vector<elfview_span> &out = v->spans;
    out.clear();
    std::map<uint64_t, uint64_t> given;  // merged runs: lo -> hi
    elfview_section s;
    for (uint32_t i = 0; i < v->count; i++) {
        KESTRUM_WORK(1);
        if (!elfview_section_at(v, i, &s)) break;
        if (s.type == 0 || s.type == 8 || !(s.flags & SHF_ALLOC_) || s.size == 0) continue;
        if (s.offset > v->img->size || s.size > v->img->size - s.offset) continue;
        uint64_t lo = s.addr, hi = (uint64_t)s.addr + s.size;
        auto it = given.upper_bound(lo);
        if (it != given.begin() && std::prev(it)->second >= lo) it = std::prev(it);
        uint64_t at = lo, run_lo = lo, run_hi = hi;
        while (it != given.end() && it->first <= hi) {
            KESTRUM_WORK(1);
            if (it->first > at) out.push_back(elfview_span{at, it->first, s.addr, s.offset, s.size});
            if (it->second > at) at = it->second;
            run_lo = std::min(run_lo, it->first);
            run_hi = std::max(run_hi, it->second);
            it = given.erase(it);
        }
        if (at < hi) out.push_back(elfview_span{at, hi, s.addr, s.offset, s.size});
        given.emplace(run_lo, run_hi);
    }
    std::sort(out.begin(), out.end(), [](const elfview_span &a, const elfview_span &b) {
        KESTRUM_WORK(1);
        return a.lo < b.lo;
    });
}

}  // namespace

uint64_t elfview_addr_to_offset(const elfview *v, uint32_t addr, uint64_t *off) {
    if (!v->spans_made) make_spans(v);
    KESTRUM_WORK(1);
    const std::vector<elfview_span> &sp = v->spans;
    auto it = std::upper_bound(sp.begin(), sp.end(), (uint64_t)addr,
                               [](uint64_t a, const elfview_span &s) { return a < s.lo; });
    if (it == sp.begin() || addr >= (--it)->hi) return 0;
    *off = (uint64_t)it->offset + (addr - it->addr);
    return (uint64_t)it->size - (addr - it->addr);
}

void elfview_walk_begin(const elfview *v, elfview_symwalk *w) {
    w->v = v;
    w->tables.clear();
    w->t = 0;
    w->e = 0;
    if (v->count == 0) return;
    // The tables the scan's name list is made from, in the same order.
    std::vector<elf_symbol_table> tables;
    elf_symbol_tables(elf_reader_le32(v->img->data, v->img->size), &tables);
    for (const elf_symbol_table &t : tables) w->tables.push_back(elfview_table{t.off, t.entries, t.str_off, t.str_len});
}

bool elfview_next(elfview_symwalk *w, elfview_symbol *s, bool *named) {
    while (w->t < w->tables.size() && w->e >= w->tables[w->t].entries) {
        w->t++;
        w->e = 0;
    }
    if (w->t >= w->tables.size()) return false;
    KESTRUM_WORK(1);
    const elfview_table &t = w->tables[w->t];
    // Requires: the table lies inside the image (checked when it was taken).
    const uint8_t *b = w->v->img->data + t.off + 16 * w->e;
    s->first_in_table = w->e == 0;
    w->e++;
    uint32_t name = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    s->value = (uint32_t)b[4] | ((uint32_t)b[5] << 8) | ((uint32_t)b[6] << 16) | ((uint32_t)b[7] << 24);
    s->size = (uint32_t)b[8] | ((uint32_t)b[9] << 8) | ((uint32_t)b[10] << 16) | ((uint32_t)b[11] << 24);
    s->type = b[12] & 0xF;
    s->bind = b[12] >> 4;
    s->shndx = (uint16_t)(b[14] | (b[15] << 8));
    *named = name != 0 && name < t.str_len;
    s->name = *named ? (const char *)w->v->img->data + t.str_off + name : "";
    return true;
}
