/*
 * Identifies a non-ELF firmware file by its bytes and reads it into a loaded_image through the
 * reader for its kind. container_detect tries the UF2 and ESP-IDF headers before the two text
 * record forms and falls back to raw. container_read then dispatches on that kind, or on
 * CONTAINER_ELF, which the caller chooses itself. It turns memory exhaustion into a status and
 * leaves *out empty whenever it fails.
 */
#include "input/container.h"

#include <new>

#include "input/elf_image.h"
#include "input/esp_image.h"
#include "input/hex_text.h"
#include "input/ihex.h"
#include "input/srec.h"
#include "input/uf2.h"

// The first line of a text container, after leading white space, looks
// like a record: the marker, then only hexadecimal digits to the line end.
static bool looks_like_records(const uint8_t *data, uint64_t size, uint8_t marker) {
    uint64_t i = 0;
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) i++;
    if (i >= size || data[i] != marker) return false;
    i++;
    // An S-record carries a type digit after the S, so "S1" followed by hex digits passes while
    // "Sx" does not.
    if (marker == 'S') {
        if (i >= size || data[i] < '0' || data[i] > '9') return false;
        i++;
    }
    uint64_t digits = 0;
    while (i < size && hex_value(data[i]) >= 0) i++, digits++;
    bool line_end = i == size || data[i] == '\r' || data[i] == '\n';
    // At least eight digits are needed: ":00000001FF" has ten and passes, while a line such as
    // ":FF" does not.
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
    // Falls through to "raw binary", as does any value outside the enum.
    case CONTAINER_RAW: break;
    }
    return "raw binary";
}

static status read_raw(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out) {
    // A raw image over the limit is refused, never cut short; otherwise the whole file becomes one
    // segment.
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
    // A reader that fails part way may already have filled segments; clearing here keeps *out
    // empty on failure for every kind.
    if (!st.ok()) *out = loaded_image{};
    return st;
}
