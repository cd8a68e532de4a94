// UF2: 512-byte blocks, reassembled by target address; the family with
// the most blocks is read and reported, blocks of other families and
// blocks not meant for the main flash are left out.
#pragma once
#include "input/loaded_image.h"

// How many of the families left out a loaded image names.
#define UF2_LISTED_FAMILIES 4

bool uf2_detect(const uint8_t *data, uint64_t size);
status uf2_read(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out);
// The name of a well-known UF2 family id ("RP2040", "STM32F4"), or null.
const char *uf2_family_name(uint32_t family);
