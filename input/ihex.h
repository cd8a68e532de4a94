// Intel HEX: every record type (data, end of file, extended segment and
// linear addresses, start addresses), each checksum verified.
#pragma once
#include "input/loaded_image.h"

status ihex_read(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out);
