/*
 * Reads an ESP-IDF application image into a loaded_image. esp_image_read checks the header with
 * esp_image_detect, then walks the segment headers in file order. It folds every segment byte into
 * an XOR checksum and passes each segment to pieces_add. It then checks the checksum byte at the
 * next 16-byte boundary and joins the pieces with pieces_to_image. The first segment that opens
 * with an application description is parsed, and its address becomes a content offset only after
 * joining.
 */
#include "input/esp_image.h"

#include <cinttypes>
#include <cstdio>

#include "core/work_meter.h"
#include "elf/byte_view.h"
#include "input/pieces.h"

namespace {

const uint8_t IMAGE_MAGIC = 0xE9;
const uint32_t APP_DESC_MAGIC = 0xABCD5432;
const uint64_t HEADER = 24, SEGMENT_HEADER = 8, MAX_SEGMENTS = 16;

// Chip ids ESP-IDF writes into the extended header (esp_chip_id_t).
bool known_chip(uint16_t id) {
    static const uint16_t IDS[] = {0x0000, 0x0002, 0x0005, 0x0009, 0x000C, 0x000D, 0x0010, 0x0012, 0x0014, 0x0017};
    for (uint16_t k : IDS)
        if (k == id) return true;
    return false;
}

// Reads at most n bytes and stops at the first NUL. Each byte outside printable ASCII becomes '?',
// so a fixed-width slot holding garbage still yields a string of at most n characters.
std::string field(const uint8_t *p, uint64_t n) {
    std::string s;
    for (uint64_t i = 0; i < n && p[i] != 0; i++) s.push_back(p[i] >= 0x20 && p[i] < 0x7F ? (char)p[i] : '?');
    return s;
}

status fail_at(const char *what, uint64_t offset) {
    char msg[160];
    snprintf(msg, sizeof msg, "offset %" PRIu64 ": %s", offset, what);
    return status_fail(STATUS_BAD_INPUT, msg);
}

}  // namespace

// Requiring 256 bytes keeps every fixed-width slot read below inside the record; the slots lie
// between offsets 16 and 144.
bool esp_app_description_read(const uint8_t *p, uint64_t size, esp_app_description *out) {
    if (size < 256 || u32le_at(bytes_of(p, size), 0) != APP_DESC_MAGIC) return false;
    out->present = 1;
    out->version = field(p + 16, 32);
    out->project_name = field(p + 48, 32);
    out->time = field(p + 80, 16);
    out->date = field(p + 96, 16);
    out->idf_version = field(p + 112, 32);
    return true;
}

bool esp_image_detect(const uint8_t *data, uint64_t size) {
    // The header plus one segment header is the least a valid image holds. The segment count in
    // byte 1 must be 1 to 16.
    if (size < HEADER + SEGMENT_HEADER || data[0] != IMAGE_MAGIC) return false;
    if (data[1] == 0 || data[1] > MAX_SEGMENTS || data[2] > 5) return false;
    return known_chip(u16le_at(bytes_of(data, size), 12));
}

status esp_image_read(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out) {
    out->kind = CONTAINER_ESP;
    if (!esp_image_detect(data, size)) return fail_at("not an ESP-IDF image header", 0);
    out->has_entry = 1;
    const byte_view file = bytes_of(data, size);
    out->entry = u32le_at(file, 4);
    out->esp_chip_id = u16le_at(file, 12);
    uint64_t count = data[1];
    piece_list pieces;
    uint64_t at = HEADER;
    // The checksum starts from 0xEF and XORs in every byte of segment data, but never the headers.
    uint8_t checksum = 0xEF;
    uint64_t desc_address = 0;
    for (uint64_t s = 0; s < count; s++) {
        // at never exceeds size here, so the subtraction cannot wrap, and a truncated header is
        // refused before it is read.
        if (size - at < SEGMENT_HEADER) return fail_at("segment header outside the file", at);
        uint32_t address = u32le_at(file, at), length = u32le_at(file, at + 4);
        at += SEGMENT_HEADER;
        if (length > size - at) return fail_at("segment runs past the end of the file", at - SEGMENT_HEADER);
        KESTRUM_WORK(length);
        for (uint64_t k = 0; k < length; k++) checksum ^= data[at + k];
        // The application description starts the segment it is linked into
        // (the first one in ESP-IDF's layout).
        if (!out->esp_app.present && esp_app_description_read(data + at, length, &out->esp_app))
            desc_address = address;
        // A too-large image is reported by file offset, fragmentation by segment index.
        if (pieces_added added = pieces_add(pieces, address, data + at, length, s, max_image))
            return added == PIECES_TOO_LARGE
                       ? fail_at("the data exceeds the largest image read (256 MiB); the image is bounded", at)
                       : pieces_refusal(added, "segment", s);
        at += length;
    }
    // The checksum byte ends the padding to the next 16-byte boundary.
    uint64_t sum_at = (at | 15);
    if (sum_at >= size) return fail_at("the file ends before the checksum", at);
    if (data[sum_at] != checksum) return fail_at("checksum mismatch", sum_at);
    // Segments that are all empty add no pieces, so a file with headers but no data is refused
    // here.
    if (pieces.pieces.empty()) return fail_at("the image holds no data", HEADER);
    status st = pieces_to_image(pieces, "segment", out);
    if (!st.ok()) return st;
    // The description's address is found in whichever joined segment contains it, because sorting
    // may move segment bytes in content.
    if (out->esp_app.present)
        for (const auto &seg : out->segments)
            if (desc_address >= seg.address && desc_address - seg.address < seg.size)
                out->esp_app.content_offset = seg.offset + (desc_address - seg.address);
    return status_ok();
}
