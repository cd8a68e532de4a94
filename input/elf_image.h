// The loadable parts of an ELF file as one image: what a device holds of a
// release build whose symbol table was stripped. The allocated sections
// that have bytes in the file, in section order, each with its address and
// name; for a file without section headers, its PT_LOAD segments.
#pragma once
#include "input/loaded_image.h"

// Reads the ELF file data (any class and byte order, already classified
// as ELF) into *out as CONTAINER_ELF. The bytes read never add up to more
// than the file or max_image, however the headers overlap. A file with
// nothing loadable gives an empty image and STATUS_OK: the caller decides.
status elf_loadable_image(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out);
