#include "input/uf2.h"

#include <cinttypes>
#include <cstdio>

namespace {

const uint32_t MAGIC_START0 = 0x0A324655, MAGIC_START1 = 0x9E5D5157, MAGIC_END = 0x0AB16F30;
const uint32_t FLAG_NOT_MAIN_FLASH = 0x1, FLAG_FILE_CONTAINER = 0x1000, FLAG_FAMILY_ID = 0x2000;
const uint64_t BLOCK = 512, PAYLOAD_MAX = 476;

uint32_t le32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

status at_block(uint64_t block, const char *what) {
    char msg[160];
    snprintf(msg, sizeof msg, "block %" PRIu64 ": %s", block, what);
    return status_fail(STATUS_BAD_INPUT, msg);
}

}  // namespace

bool uf2_detect(const uint8_t *data, uint64_t size) {
    return size >= BLOCK && le32(data) == MAGIC_START0 && le32(data + 4) == MAGIC_START1;
}

status uf2_read(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out) {
    out->kind = CONTAINER_UF2;
    if (size % BLOCK != 0) return status_fail(STATUS_BAD_INPUT, "the file is not a whole number of 512-byte UF2 blocks");
    piece_list pieces;
    uint64_t blocks = size / BLOCK;
    for (uint64_t b = 0; b < blocks; b++) {
        const uint8_t *p = data + b * BLOCK;
        if (le32(p) != MAGIC_START0 || le32(p + 4) != MAGIC_START1 || le32(p + 508) != MAGIC_END)
            return at_block(b, "bad magic number (not a UF2 block)");
        uint32_t flags = le32(p + 8), address = le32(p + 12), payload = le32(p + 16), family = le32(p + 28);
        if (payload > PAYLOAD_MAX) return at_block(b, "payload larger than 476 bytes");
        if (flags & (FLAG_NOT_MAIN_FLASH | FLAG_FILE_CONTAINER)) continue;
        if (flags & FLAG_FAMILY_ID) {
            if (!out->has_family) {
                out->has_family = 1;
                out->family = family;
            } else if (family != out->family) {
                // A combined file for several chips: the first family is read.
                out->other_families++;
                continue;
            }
        }
        if (!pieces_add(pieces, address, p + 32, payload, b, max_image))
            return at_block(b, "the data exceeds the largest image read (256 MiB); the image is bounded");
    }
    if (pieces.pieces.empty()) return status_fail(STATUS_BAD_INPUT, "the file holds no blocks for the main flash");
    return pieces_to_image(pieces, "block", out);
}

const char *uf2_family_name(uint32_t family) {
    // From the family list the UF2 bootloaders share; unknown ids are
    // reported as the number alone.
    static const struct {
        uint32_t id;
        const char *name;
    } FAMILIES[] = {
        {0xe48bff56, "RP2040"},     {0xe48bff59, "RP2350 (Arm, secure)"}, {0xe48bff5a, "RP2350 (RISC-V)"},
        {0xe48bff5b, "RP2350 (Arm, non-secure)"}, {0x57755a57, "STM32F4"}, {0x5ee21072, "STM32F1"},
        {0x647824b6, "STM32F0"},    {0x6b846188, "STM32F3"},  {0x53b80f00, "STM32F7"},  {0x6db66082, "STM32H7"},
        {0x00ff6919, "STM32L4"},    {0x68ed2b88, "SAMD21"},   {0x55114460, "SAMD51"},   {0xada52840, "nRF52840"},
        {0x1b57745f, "nRF52"},      {0xbfdd4eee, "ESP32-S2"}, {0xc47e5767, "ESP32-S3"}, {0xd42ba06c, "ESP32-C3"},
    };
    for (const auto &f : FAMILIES)
        if (f.id == family) return f.name;
    return nullptr;
}
