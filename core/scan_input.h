// --extended: the firmware files that are not an ELF file with symbol names
// (a stripped ELF, a raw .bin, Intel HEX, S-records, UF2, an ESP-IDF
// application image), read by the input readers (input/) into one image
// that the extended analysis reads instead of a symbol table. Without
// --extended a scan never comes here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/findings.h"
#include "core/scan_options.h"
#include "elf/elf_parser.h"
#include "input/container.h"

struct scan_result;

struct scan_input {
    input_kind kind = INPUT_RAW;
    // The image and where its pieces lie; its content holds one zero byte
    // more than the image, the sentinel the evidence readers rely on.
    loaded_image image;
    elf_file bytes{nullptr, 0};  // the image as the evidence readers take it
    // Read as a raw binary after the container its start looked like
    // refused it: "ESP-IDF application image: offset 303: checksum
    // mismatch". Empty otherwise.
    std::string not_read_as;
};

// Reads r->elf, the whole file as read, as the input it is: the loadable
// image of an ELF file when is_elf (its symbol table was empty), else the
// container opts.input_format names, else the one its content shows. A
// file whose start only looks like an ESP-IDF image header and that fails
// the image's checks is read as a raw binary, and the description says
// why; the other containers are refused when their checks fail. r is then a finished scan without symbol
// matches whose input holds the image; or failed, with the reader's
// message saying where the file is wrong.
void scan_input_read(scan_result *r, const scan_options &opts, bool is_elf);

// What was read, for the subject of the --extended reports: "Intel HEX,
// 3 segments, 412,112 bytes of image", "ELF, 64-bit big-endian, MIPS,
// 1,234 symbols".
std::string scan_input_description(const scan_result &r);

// Where an offset of the image lies, for the evidence: its section and the
// offset in it for a stripped ELF ("rodata+0x1a4"), the target address for a
// container ("address 0x0801a0bc"), the offset for a raw binary, whose load
// address is unknown ("offset 0x1a0bc").
void scan_input_place(const scan_input *in, uint64_t offset, char *out, size_t cap);

// The statement the reports make for an image without symbol names: what
// the absence of a component from the report means.
extern const char SCAN_INPUT_ABSENCE[];
