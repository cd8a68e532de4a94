// Firmware files that are not ELF, read by content into one bounded image:
// the bytes of every loadable segment back to back, in address order, and
// where each segment lies in the target's address space. Gaps between
// segments take no memory, so a file whose addresses jump by gigabytes
// costs no more than its own data.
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

// Which container the bytes are, by content alone (never by file name):
// UF2 blocks, an ESP-IDF image header, Intel HEX or S-record text, or else
// a raw binary. ELF files are not containers: the caller checks for ELF
// first.
container_kind container_detect(const uint8_t *data, uint64_t size);

// Reads data as container kind into *out. A malformed file is refused
// with STATUS_BAD_INPUT and a message that says where ("line 214: checksum
// mismatch"); *out is then empty. max_image bounds the content.
status container_read(container_kind kind, const uint8_t *data, uint64_t size, uint64_t max_image,
                      loaded_image *out);

// "Intel HEX", "Motorola S-record", ...
const char *container_kind_name(container_kind kind);

// The record that several readers share: pieces of data at addresses,
// gathered in any order, then sorted and joined into segments.
struct piece_list {
    struct piece {
        uint64_t address;
        uint64_t offset;  // in bytes
        uint64_t size;
        uint64_t where;      // line or block number, for messages
        uint64_t where_end;  // the last one joined into it
    };
    std::vector<piece> pieces;
    std::vector<uint8_t> bytes;
};

enum pieces_added { PIECES_ADDED = 0, PIECES_TOO_LARGE, PIECES_TOO_FRAGMENTED };

// Appends one piece of a 32-bit address space (a piece that runs past
// 0xFFFFFFFF goes on at 0), joined to the last one when it follows on from
// it. Fails when the image would exceed max_image, or when the pieces
// pass the fragmentation bound.
pieces_added pieces_add(piece_list &p, uint64_t address, const uint8_t *data, uint64_t size, uint64_t where,
                        uint64_t max_image);
// The refusal of a failed pieces_add, said at "<unit> N".
status pieces_refusal(pieces_added why, const char *unit, uint64_t where);
// Sorts the pieces by address and joins touching ones into segments.
// Overlapping pieces with different bytes are an error ("<unit> N: ...");
// identical repeats are kept once.
status pieces_to_image(piece_list &p, const char *unit, loaded_image *out);
