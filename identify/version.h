// Version recovery from versioned directory names left in the image.
#pragma once
#include <cstdint>
#include "elf/elf_parser.h"
#include "identify/fingerprint.h"

void fingerprint_resolve_versions(const elf_file *img, component_match *matches, int32_t count);
int32_t version_probe(const elf_file *img, const char *const *hints, int32_t n_hints,
                      char version[32], char source[160]);
