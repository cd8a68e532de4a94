/*
 * Reads UF2 files in two passes over their 512-byte blocks. The first pass checks every block's
 * three magic words and its payload size, and notes the family of each family-tagged main-flash
 * block. Those counts pick the family kept; the other families are summed and listed. The second
 * pass gives pieces_add the payload of each main-flash block that is untagged or of the kept
 * family, and pieces_to_image joins them. uf2_family_name looks a family id up in a fixed table.
 */
#include "input/uf2.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/work_meter.h"
#include "elf/byte_view.h"
#include "input/pieces.h"

namespace {

const uint32_t MAGIC_START0 = 0x0A324655, MAGIC_START1 = 0x9E5D5157, MAGIC_END = 0x0AB16F30;
const uint32_t FLAG_NOT_MAIN_FLASH = 0x1, FLAG_FILE_CONTAINER = 0x1000, FLAG_FAMILY_ID = 0x2000;
const uint64_t BLOCK = 512, PAYLOAD_MAX = 476;

status at_block(uint64_t block, const char *what) {
    char msg[160];
    snprintf(msg, sizeof msg, "block %" PRIu64 ": %s", block, what);
    return status_fail(STATUS_BAD_INPUT, msg);
}

}  // namespace

bool uf2_detect(const uint8_t *data, uint64_t size) {
    const byte_view v = bytes_of(data, size);
    return size >= BLOCK && u32le_at(v, 0) == MAGIC_START0 && u32le_at(v, 4) == MAGIC_START1;
}

namespace {

struct family_count {
    uint32_t family;
    uint64_t blocks;
    uint64_t first;  // the first block of the family
};

// The families of the main-flash blocks, counted; n log n in the blocks.
std::vector<family_count> count_families(const std::vector<std::pair<uint32_t, uint64_t>> &tagged) {
    // Sorting (family, block) pairs groups each family and puts its lowest block first. So the
    // block recorded when a family's entry opens is that family's first block.
    std::vector<std::pair<uint32_t, uint64_t>> sorted = tagged;  // (family, block)
    std::sort(sorted.begin(), sorted.end());
    std::vector<family_count> out;
    for (const auto &t : sorted) {
        if (out.empty() || out.back().family != t.first)
            out.push_back(family_count{t.first, 0, t.second});
        out.back().blocks++;
    }
    return out;
}

}  // namespace

status uf2_read(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out) {
    out->kind = CONTAINER_UF2;
    // A trailing partial block refuses the whole file.
    if (size % BLOCK != 0) return status_fail(STATUS_BAD_INPUT, "the file is not a whole number of 512-byte UF2 blocks");
    const uint64_t blocks = size / BLOCK;
    const byte_view file = bytes_of(data, size);
    // A file may carry blocks for several chips, and RP2350 builds start
    // with one block of the absolute family at 0x10ffff00 that the chip's
    // bootloader drops (its erratum E10): the family with the most blocks
    // is the image, the first of them on a tie.
    std::vector<std::pair<uint32_t, uint64_t>> tagged;
    for (uint64_t b = 0; b < blocks; b++) {
        byte_view p;
        sub(file, b * BLOCK, BLOCK, &p);
        KESTRUM_WORK(1);
        if (u32le_at(p, 0) != MAGIC_START0 || u32le_at(p, 4) != MAGIC_START1 || u32le_at(p, 508) != MAGIC_END)
            return at_block(b, "bad magic number (not a UF2 block)");
        uint32_t flags = u32le_at(p, 8), payload = u32le_at(p, 16);
        // Checked for every block here so that the second pass can read the payload from offset 32
        // without checking again: 32 + 476 ends at 508, where the end magic starts.
        if (payload > PAYLOAD_MAX) return at_block(b, "payload larger than 476 bytes");
        // Blocks flagged for other storage or as file containers are still magic-checked, but they
        // are never counted or read.
        if (flags & (FLAG_NOT_MAIN_FLASH | FLAG_FILE_CONTAINER)) continue;
        if (flags & FLAG_FAMILY_ID) tagged.emplace_back(u32le_at(p, 28), b);
    }
    uint64_t depth = 1;
    for (uint64_t n = tagged.size(); n > 1; n >>= 1) depth++;
    // Charges the sort in count_families at about log2(n) steps per tagged block.
    KESTRUM_WORK(tagged.size() * depth);
    std::vector<family_count> families = count_families(tagged);
    tagged.clear();
    tagged.shrink_to_fit();
    if (!families.empty()) {
        const family_count *best = &families[0];
        for (const family_count &f : families)
            if (f.blocks > best->blocks || (f.blocks == best->blocks && f.first < best->first)) best = &f;
        out->has_family = 1;
        out->family = best->family;
        std::vector<family_count> others;
        for (const family_count &f : families)
            if (f.family != best->family) {
                others.push_back(f);
                // Adds no more than the room left below UINT32_MAX, so the total saturates instead
                // of wrapping.
                out->other_families += (uint32_t)std::min<uint64_t>(f.blocks, UINT32_MAX - out->other_families);
            }
        // Uses the same order as the choice above: most blocks first, ties by earlier first block.
        // Only the first UF2_LISTED_FAMILIES are listed.
        std::sort(others.begin(), others.end(), [](const family_count &a, const family_count &b) {
            return a.blocks != b.blocks ? a.blocks > b.blocks : a.first < b.first;
        });
        for (size_t k = 0; k < others.size() && k < UF2_LISTED_FAMILIES; k++)
            out->left_out.push_back(loaded_image::family_blocks{others[k].family, others[k].blocks});
    }
    piece_list pieces;
    for (uint64_t b = 0; b < blocks; b++) {
        byte_view p;
        sub(file, b * BLOCK, BLOCK, &p);
        uint32_t flags = u32le_at(p, 8), address = u32le_at(p, 12), payload = u32le_at(p, 16), family = u32le_at(p, 28);
        if (flags & (FLAG_NOT_MAIN_FLASH | FLAG_FILE_CONTAINER)) continue;
        // Untagged blocks are always read. When no block is tagged, family stays 0 and every
        // main-flash block is read.
        if ((flags & FLAG_FAMILY_ID) && family != out->family) continue;
        if (pieces_added added = pieces_add(pieces, address, p.data + 32, payload, b, max_image))
            return pieces_refusal(added, "block", b);
    }
    // This is also the result when every block is flagged for other storage or carries an empty
    // payload.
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
        {0xe48bff56, "RP2040"},     {0xe48bff57, "RP2 absolute"}, {0xe48bff58, "RP2 data"},     {0xe48bff59, "RP2350 (Arm, secure)"}, {0xe48bff5a, "RP2350 (RISC-V)"},
        {0xe48bff5b, "RP2350 (Arm, non-secure)"}, {0x57755a57, "STM32F4"}, {0x5ee21072, "STM32F1"},
        {0x647824b6, "STM32F0"},    {0x6b846188, "STM32F3"},  {0x53b80f00, "STM32F7"},  {0x6db66082, "STM32H7"},
        {0x00ff6919, "STM32L4"},    {0x68ed2b88, "SAMD21"},   {0x55114460, "SAMD51"},   {0xada52840, "nRF52840"},
        {0x1b57745f, "nRF52"},      {0xbfdd4eee, "ESP32-S2"}, {0xc47e5767, "ESP32-S3"}, {0xd42ba06c, "ESP32-C3"},
    };
    for (const auto &f : FAMILIES)
        if (f.id == family) return f.name;
    // Unknown ids give nullptr.
    return nullptr;
}
