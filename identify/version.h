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

// How many bytes the walk for separators looks at per step: 2 for 32 (AVX2,
// when the CPU has it), 1 for 16 (SSE2), 0 for one at a time; the widest the
// build and the CPU allow is chosen once per process. version_walk_width(w)
// allows at most w and answers what is now in use (tests compare them all).
int version_walk_width(int widest);
