// UF2: 512-byte blocks, reassembled by target address; the family id of
// the blocks is reported, blocks of other families and blocks not meant
// for the main flash are left out.
#pragma once
#include "input/container.h"

bool uf2_detect(const uint8_t *data, uint64_t size);
status uf2_read(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out);
