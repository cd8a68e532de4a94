// Version recovery from versioned directory names left in the image.
#pragma once
#include <cstdint>
#include "elf/elf_parser.h"
#include "identify/fingerprint.h"

void fingerprint_resolve_versions(const elf_file *img, component_match *matches, int32_t count);
// One version_probe per match with hints: the plain statement of what
// fingerprint_resolve_versions computes.
void fingerprint_resolve_versions_reference(const elf_file *img, component_match *matches, int32_t count);
// Searches the image for each hint in turn (one pass per hint).
int32_t version_probe(const elf_file *img, const char *const *hints, int32_t n_hints,
                      char version[32], char source[160]);
