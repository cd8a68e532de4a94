#include "input/container.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "input/elf_image.h"
#include "input/esp_image.h"
#include "input/ihex.h"
#include "input/srec.h"
#include "input/uf2.h"

static bool is_hex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The first line of a text container, after leading white space, looks
// like a record: the marker, then only hexadecimal digits to the line end.
static bool looks_like_records(const uint8_t *data, uint64_t size, uint8_t marker) {
    uint64_t i = 0;
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) i++;
    if (i >= size || data[i] != marker) return false;
    i++;
    if (marker == 'S') {
        if (i >= size || data[i] < '0' || data[i] > '9') return false;
        i++;
    }
    uint64_t digits = 0;
    while (i < size && is_hex(data[i])) i++, digits++;
    bool line_end = i == size || data[i] == '\r' || data[i] == '\n';
    return line_end && digits >= 8;
}

container_kind container_detect(const uint8_t *data, uint64_t size) {
    if (uf2_detect(data, size)) return CONTAINER_UF2;
    if (esp_image_detect(data, size)) return CONTAINER_ESP;
    if (looks_like_records(data, size, ':')) return CONTAINER_IHEX;
    if (looks_like_records(data, size, 'S')) return CONTAINER_SREC;
    return CONTAINER_RAW;
}

const char *container_kind_name(container_kind kind) {
    switch (kind) {
    case CONTAINER_IHEX: return "Intel HEX";
    case CONTAINER_SREC: return "Motorola S-record";
    case CONTAINER_UF2: return "UF2";
    case CONTAINER_ESP: return "ESP-IDF application image";
    case CONTAINER_ELF: return "stripped ELF";
    case CONTAINER_RAW: break;
    }
    return "raw binary";
}

static status read_raw(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out) {
    if (size > max_image) return status_fail(STATUS_TOO_LARGE, "the image is larger than the limit");
    out->kind = CONTAINER_RAW;
    out->content.assign(data, data + size);
    image_segment s;
    s.size = size;
    out->segments.push_back(s);
    return status_ok();
}

status container_read(container_kind kind, const uint8_t *data, uint64_t size, uint64_t max_image,
                      loaded_image *out) {
    *out = loaded_image{};
    status st;
    try {
        switch (kind) {
        case CONTAINER_IHEX: st = ihex_read(data, size, max_image, out); break;
        case CONTAINER_SREC: st = srec_read(data, size, max_image, out); break;
        case CONTAINER_UF2: st = uf2_read(data, size, max_image, out); break;
        case CONTAINER_ESP: st = esp_image_read(data, size, max_image, out); break;
        case CONTAINER_RAW: st = read_raw(data, size, max_image, out); break;
        case CONTAINER_ELF: st = elf_loadable_image(data, size, max_image, out); break;
        }
    } catch (const std::bad_alloc &) {
        st = status_fail(STATUS_OUT_OF_MEMORY, "not enough memory to read the image");
    }
    if (!st.ok()) *out = loaded_image{};
    return st;
}

bool pieces_add(piece_list &p, uint64_t address, const uint8_t *data, uint64_t size, uint64_t where,
                uint64_t max_image) {
    if (size == 0) return true;
    if (size > max_image || p.bytes.size() > max_image - size) return false;
    piece_list::piece pc{address, (uint64_t)p.bytes.size(), size, where};
    p.pieces.push_back(pc);
    p.bytes.insert(p.bytes.end(), data, data + size);
    return true;
}

status pieces_to_image(piece_list &p, const char *unit, loaded_image *out) {
    std::stable_sort(p.pieces.begin(), p.pieces.end(),
                     [](const piece_list::piece &a, const piece_list::piece &b) { return a.address < b.address; });
    out->content.clear();
    out->content.reserve(p.bytes.size());
    out->segments.clear();
    uint64_t end = 0;  // one past the last address written
    bool any = false;
    for (const auto &pc : p.pieces) {
        const uint8_t *src = p.bytes.data() + pc.offset;
        uint64_t size = pc.size;
        uint64_t address = pc.address;
        if (any && address < end) {
            // Overlap: the repeated bytes must be the ones already read.
            uint64_t common = std::min(end - address, size);
            const uint8_t *have = out->content.data() + out->content.size() - (end - address);
            if (memcmp(have, src, (size_t)common) != 0) {
                char msg[160];
                snprintf(msg, sizeof msg, "%s %" PRIu64 ": overlaps data read before at address 0x%" PRIX64 " with other bytes",
                         unit, pc.where, address);
                return status_fail(STATUS_BAD_INPUT, msg);
            }
            src += common;
            size -= common;
            address += common;
            if (size == 0) continue;
        }
        if (!any || address != end) {
            image_segment s;
            s.address = address;
            s.offset = out->content.size();
            out->segments.push_back(s);
        }
        out->content.insert(out->content.end(), src, src + size);
        out->segments.back().size += size;
        end = address + size;
        any = true;
    }
    p.bytes.clear();
    p.bytes.shrink_to_fit();
    return status_ok();
}
