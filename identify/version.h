// Version recovery from versioned directory names left in the image.
#pragma once
#include <cstdint>
#include "elf/elf_parser.h"
#include "identify/fingerprint.h"

void fingerprint_resolve_versions(const elf_file *img, component_match *matches, int32_t count);
// One version_probe per match with hints: the plain statement of what
// fingerprint_resolve_versions computes.
void fingerprint_resolve_versions_reference(const elf_file *img, component_match *matches, int32_t count);

// The walk of fingerprint_resolve_versions over an image that arrives in
// pieces, in order, as the scan reads a file: the results are those of the
// whole image however it is cut. begin takes the matches' hints (null when
// count < 1; throws std::bad_alloc when memory runs out); each feed hands
// on the bytes [at, at + len), which must start at or before keep_from and
// run on from where the previous feed's bytes ended; end writes each
// match's version and source as fingerprint_resolve_versions does and
// releases the walk, free only releases it.
struct version_stream;
version_stream *version_stream_begin(const component_match *matches, int32_t count, uint64_t image_size);
// The first byte the next feed must still hold (UINT64_MAX when none).
uint64_t version_stream_keep_from(const version_stream *vs);
void version_stream_feed(version_stream *vs, const uint8_t *bytes, uint64_t at, uint64_t len);
void version_stream_end(version_stream *vs, component_match *matches, int32_t count);
void version_stream_free(version_stream *vs);
// Every accepted occurrence as the walk meets it (those of each hint in the
// order of their offsets) whose version differs from that of the previous
// occurrence of the same hint text, for a caller that wants more than each
// match's outcome: the match, the position of the hint among its rule's
// hints, the version, the offset of the hint and the text around it. (An
// occurrence that repeats the version before it under its hint is not
// handed on: it adds nothing to the set of versions a hint finds.) Set before the
// first feed. wanted, when not null, says whether the caller would keep the
// text around an occurrence: when it would keep none of an occurrence's,
// seen gets "" instead, so that an image of one version repeated costs no
// more than its bytes.
typedef void (*version_seen)(void *ctx, int32_t match, int32_t hint, const char version[32], uint64_t at,
                             const char context[160]);
typedef bool (*version_wanted)(void *ctx, int32_t match, int32_t hint, const char version[32]);
void version_stream_watch(version_stream *vs, version_seen seen, void *ctx, version_wanted wanted = nullptr);

// Searches the image for each hint in turn (one pass per hint).
int32_t version_probe(const elf_file *img, const char *const *hints, int32_t n_hints,
                      char version[32], char source[160]);

// How many bytes the walk for separators looks at per step: 2 for 32 (AVX2,
// when the CPU has it), 1 for 16 (SSE2), 0 for one at a time; the widest the
// build and the CPU allow is chosen once per process. version_walk_width(w)
// allows at most w and answers what is now in use (tests compare them all).
int version_walk_width(int widest);
