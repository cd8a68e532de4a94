// ESP-IDF application images: the 24-byte header, up to 16 segments, the
// checksum over their bytes, and the application description
// (esp_app_desc_t, magic word 0xABCD5432) when a segment starts with it.
#pragma once
#include "input/loaded_image.h"

bool esp_image_detect(const uint8_t *data, uint64_t size);
status esp_image_read(const uint8_t *data, uint64_t size, uint64_t max_image, loaded_image *out);
// The application description at p (size bytes there), when it starts
// with the record's magic word and fits.
bool esp_app_description_read(const uint8_t *p, uint64_t size, esp_app_description *out);
