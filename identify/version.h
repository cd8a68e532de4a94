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

// fingerprint_resolve_versions in steps, so that another pass over the same
// bytes (the hash) can go ahead of the walk piece by piece while they are in
// cache. version_walk_begin notes the hints of the matches and clears their
// versions (null when no match has hints); version_walk_to looks at the
// bytes before end, with growing ends; version_walk_end looks at the rest,
// writes the versions and releases the walk. Any split gives the results of
// one fingerprint_resolve_versions.
struct version_walk;
version_walk *version_walk_begin(const elf_file *img, component_match *matches, int32_t count);
void version_walk_to(version_walk *w, uint64_t end);
void version_walk_end(version_walk *w);
