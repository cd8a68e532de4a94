// Motorola S-records: S0 header, S1/S2/S3 data with 16/24/32-bit
// addresses, S5/S6 counts, S7/S8/S9 start addresses; checksums verified.
#pragma once
#include "input/loaded_image.h"

status srec_read(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out);
