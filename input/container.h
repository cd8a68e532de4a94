// Firmware files that are not ELF, read by content into one bounded image:
// the bytes of every loadable segment back to back, in address order, and
// where each segment lies in the target's address space. Gaps between
// segments take no memory, so a file whose addresses jump by gigabytes
// costs no more than its own data.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "input/loaded_image.h"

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
