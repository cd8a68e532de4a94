/*
 * Turns an ELF file into a loaded_image made of the file bytes of every allocated section, in
 * section-header order. When no section yields any bytes, it uses those of every PT_LOAD program
 * header instead. Each piece goes through take, which counts the running total against the smaller
 * of the file size and max_image, so overlapping pieces cannot copy more than the file holds.
 * Afterwards the segments are searched for an ESP-IDF application description.
 */
#include "input/elf_image.h"

#include <cinttypes>
#include <cstdio>

#include "core/work_meter.h"
#include "elf/elf_reader.h"
#include "input/esp_image.h"

namespace {

const uint32_t SHT_NOBITS = 8, PT_LOAD = 1;
const uint64_t SHF_ALLOC = 2;

status too_much(const char *unit, uint64_t i) {
    char msg[160];
    snprintf(msg, sizeof msg, "%s %" PRIu64 ": the loadable data adds up to more than the file holds", unit, i);
    return status_fail(STATUS_BAD_INPUT, msg);
}

// Appends size bytes at off of the file as one segment; false when the
// total would pass the bound.
bool take(const uint8_t *data, uint64_t off, uint64_t size, uint64_t address, uint64_t bound, loaded_image *out) {
    // Testing size first keeps bound - size from wrapping. With bound 1000 and 900 bytes already
    // taken, a 200-byte piece fails because 900 > 800.
    if (size > bound || out->content.size() > bound - size) return false;
    KESTRUM_WORK(size);
    image_segment s;
    s.address = address;
    s.offset = out->content.size();
    s.size = size;
    out->content.insert(out->content.end(), data + off, data + off + size);
    out->segments.push_back(std::move(s));
    return true;
}

// The section's name from the section-name table, printable bytes only.
std::string section_name(const elf_reader &r, const elf_section &names, uint32_t at) {
    std::string s;
    // The result is empty when the name table lies outside the file or the index passes its end; a
    // name stops at a zero byte, at the table end or at 32 characters.
    if (names.offset > r.size || names.size > r.size - names.offset || at >= names.size) return s;
    for (uint64_t i = names.offset + at; i < names.offset + names.size && r.data[i] != 0 && s.size() < 32; i++)
        s.push_back(r.data[i] >= 0x20 && r.data[i] < 0x7F ? (char)r.data[i] : '?');
    return s;
}

}  // namespace

status elf_loadable_image(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out) {
    out->kind = CONTAINER_ELF;
    const elf_reader r = elf_reader_over(data, size);
    const elf_header_fields h = elf_header(r);
    const uint64_t bound = size < max_image ? size : max_image;
    out->has_entry = 1;
    out->entry = h.entry;
    elf_section names{};
    const bool has_names = elf_section_at(r, h, h.shstrndx, &names);
    elf_section sec;
    for (uint64_t i = 0; h.shoff != 0 && i < h.shnum; i++) {
        KESTRUM_WORK(1);
        // Stops at the first header that cannot be read, keeping the sections already taken.
        if (!elf_section_at(r, h, i, &sec)) break;
        // NOBITS sections, such as zero-filled data, have no bytes in the file, so only allocated
        // sections with file contents count.
        if (!(sec.flags & SHF_ALLOC) || sec.type == SHT_NOBITS || sec.type == 0 || sec.size == 0) continue;
        // A section that points outside the file is skipped rather than failing the read.
        if (sec.offset > size || sec.size > size - sec.offset) continue;
        if (!take(data, sec.offset, sec.size, sec.addr, bound, out)) return too_much("section", i);
        if (has_names) out->segments.back().name = section_name(r, names, sec.name);
    }
    out->elf_sections = !out->segments.empty();
    if (out->segments.empty()) {
        // No section headers (or none loadable): the program headers say
        // what is loaded.
        const uint64_t entry = r.is64 ? 56 : 32;
        for (uint64_t i = 0; h.phoff != 0 && i < h.phnum; i++) {
            KESTRUM_WORK(1);
            const uint64_t p = h.phoff + i * entry;
            if (p > size || size - p < entry) break;
            if (elf_read32(r, p) != PT_LOAD) continue;
            // Field offsets differ by class: p_offset, p_vaddr and p_filesz sit at 8, 16 and 32 in
            // a 64-bit header and at 4, 8 and 16 in a 32-bit one, while p_type comes first in
            // both.
            const uint64_t off = r.is64 ? elf_read64(r, p + 8) : elf_read32(r, p + 4);
            const uint64_t vaddr = r.is64 ? elf_read64(r, p + 16) : elf_read32(r, p + 8);
            const uint64_t filesz = r.is64 ? elf_read64(r, p + 32) : elf_read32(r, p + 16);
            if (filesz == 0 || off > size || filesz > size - off) continue;
            if (!take(data, off, filesz, vaddr, bound, out)) return too_much("segment", i);
        }
    }
    // ESP-IDF links its application description at the start of a section
    // of its own (the first of the flash data).
    for (const image_segment &s : out->segments)
        if (esp_app_description_read(out->content.data() + s.offset, s.size, &out->esp_app)) {
            out->esp_app.content_offset = s.offset;
            break;
        }
    return status_ok();
}
