#include "evidence/elf_view.h"

#include <cstring>
#include <iterator>
#include <map>

void elfview_open(const elf_file *img, elfview *v) {
    v->img = img;
    v->shoff = 0;
    v->count = 0;
    v->shstr_off = v->shstr_len = 0;
    v->fill = nullptr;
    v->fill_ctx = nullptr;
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

uint64_t elfview_addr_to_offset(const elfview *v, uint32_t addr, uint64_t *off) {
    elfview_section s;
    for (uint32_t i = 0; i < v->count; i++) {
        if (!elfview_section_at(v, i, &s)) break;
        if (s.type == 0 || s.type == 8 || !(s.flags & SHF_ALLOC_) || s.size == 0) continue;
        if (addr < s.addr || addr - s.addr >= s.size) continue;
        if (s.offset > v->img->size || s.size > v->img->size - s.offset) continue;
        *off = (uint64_t)s.offset + (addr - s.addr);
        return (uint64_t)s.size - (addr - s.addr);
    }
    return 0;
}

void elfview_walk_begin(const elfview *v, elfview_symwalk *w) {
    w->v = v;
    w->tables.clear();
    w->t = 0;
    w->e = 0;
    const elf_file *f = v->img;
    // The same tables, in the same order, as the scan's name list: a table
    // whose entries overlap one taken before is passed over, so hostile
    // headers cannot make the walk longer than the file's entries.
    std::map<uint64_t, uint64_t> taken;
    elfview_section s, l;
    for (uint32_t i = 0; i < v->count; i++) {
        if (!elfview_section_at(v, i, &s) || (s.type != 2 && s.type != 11)) continue;
        uint64_t h = v->shoff + 40ull * i;
        uint32_t link = elf_u32(f, h + 24);
        if (link >= v->count || elf_u32(f, h + 36) != 16) continue;
        if (s.offset > f->size || s.size > f->size - s.offset || s.size / 16 < 1) continue;
        if (!elfview_section_at(v, link, &l)) continue;
        if (l.offset > f->size || l.size > f->size - l.offset) continue;
        uint64_t end = (uint64_t)s.offset + 16ull * (s.size / 16);
        auto next = taken.lower_bound(s.offset);
        if (next != taken.end() && next->first < end) continue;
        if (next != taken.begin() && std::prev(next)->second > s.offset) continue;
        taken.emplace(s.offset, end);
        w->tables.push_back(elfview_table{s.offset, s.size / 16, l.offset, l.size});
    }
}

bool elfview_next(elfview_symwalk *w, elfview_symbol *s, bool *named) {
    while (w->t < w->tables.size() && w->e >= w->tables[w->t].entries) {
        w->t++;
        w->e = 0;
    }
    if (w->t >= w->tables.size()) return false;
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
