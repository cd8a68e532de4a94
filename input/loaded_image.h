// What each reader of a firmware file that is not ELF ends in: one bounded
// image, the bytes of every loadable segment back to back, in address
// order, and where each segment lies in the target's address space, or a
// status that says where the file is wrong; and the bounds every reader
// keeps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"

enum container_kind : int32_t {
    CONTAINER_RAW = 0,   // a flat binary (.bin): one segment at an unknown address
    CONTAINER_IHEX = 1,  // Intel HEX
    CONTAINER_SREC = 2,  // Motorola S-records
    CONTAINER_UF2 = 3,   // USB Flashing Format
    CONTAINER_ESP = 4,   // ESP-IDF application image
    CONTAINER_ELF = 5,   // the loadable sections of an ELF file without symbol names
};

struct image_segment {
    uint64_t address = 0;  // target address of the first byte
    uint64_t offset = 0;   // where its bytes start in loaded_image::content
    uint64_t size = 0;
    std::string name;      // the ELF section it was read from, else empty
};

// The ESP-IDF application description (esp_app_desc_t), when the image
// holds one at the start of a segment.
struct esp_app_description {
    int32_t present = 0;
    uint64_t content_offset = 0;  // of the record, in content
    std::string version, project_name, time, date, idf_version;
};

struct loaded_image {
    container_kind kind = CONTAINER_RAW;
    std::vector<uint8_t> content;
    std::vector<image_segment> segments;
    int32_t has_entry = 0;
    uint64_t entry = 0;          // start address record / image entry point
    int32_t has_family = 0;
    uint32_t family = 0;         // UF2 family id of the blocks read
    uint32_t other_families = 0; // UF2 blocks of other families, left out
    // Those families, most blocks first (the first few of them).
    struct family_blocks {
        uint32_t family;
        uint64_t blocks;
    };
    std::vector<family_blocks> left_out;
    std::string header;          // S0 header text, printable bytes only
    uint16_t esp_chip_id = 0;
    int32_t elf_sections = 0;    // CONTAINER_ELF: read by section headers, not program headers
    esp_app_description esp_app;
};

// The largest image a container may describe: the data its records carry,
// added up (the gaps between them count nothing).
#define CONTAINER_MAX_IMAGE (256ULL * 1024 * 1024)

// Records that follow on from the one before are one piece, so an image
// costs a record of bookkeeping per gap, not per line. A file may leave
// this many gaps whatever they hold (about 6 MiB of pieces and segments);
// beyond it, its pieces must carry CONTAINER_MIN_PIECE_AVERAGE bytes each
// on average, or the file is refused as too fragmented to be a firmware
// image. A piece and its segment take under 100 bytes, so the bookkeeping
// never costs more than the data itself.
#define CONTAINER_FREE_PIECES 65536ULL
#define CONTAINER_MIN_PIECE_AVERAGE 128ULL

// HEX, S-record, UF2 and ESP-IDF addresses are 32-bit: data that run past
// 0xFFFFFFFF go on at address 0, as Intel HEX defines its linear
// addresses (and as the address bus of the parts they are made for does).
#define CONTAINER_ADDRESS_SPACE (1ULL << 32)
