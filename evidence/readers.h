// The readers of the extended evidence: each takes the image (and what the
// symbol walk found) and hands what it read to an ev_sink as observations.
// They read only through bounds checks and do work in proportion to the
// image: one walk of its bytes, one walk of its symbol tables, and a fixed
// number of small reads at addresses the image names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "elf/elf_image.h"
#include "elf/elf_parser.h"

// One thing read from the image that speaks for one component.
struct ev_observation {
    int32_t component;  // index into the component table the sink was made with
    int32_t method;     // ev_method
    int32_t strong;     // for paths: a folder of the component's own sources
    uint64_t offset;    // file offset of what was read (UINT64_MAX: none)
    char version[32];   // "" when it speaks for presence only
    char where[64];     // symbol or record field when not a plain place in the file
    char text[160];     // the text or value read
};

// Collects observations: every one is counted, the first few of each
// component and method are kept for the outputs, and the first version of
// each component and the first one that differs from it are kept for the
// decision.
struct ev_component_state {
    int32_t count[8];                 // per method
    std::vector<ev_observation> kept; // at most EV_KEEP per method
    int32_t has_version;
    ev_observation by_method[8];      // the first with a version, per method
    ev_observation first_version;
    int32_t conflict;
    ev_observation other_version;
    int32_t strong_paths, weak_paths;
    // Compilation units: distinct distinctive names, generic names.
    std::vector<int32_t> units_seen;       // EV_UNITS indexes
    std::vector<std::string> globbed_seen; // stems matched by a pattern or prefix (capped)
    int32_t units_distinct, units_generic;
};

enum : int32_t { EV_KEEP = 3, EV_GLOB_CAP = 64 };

struct ev_sink {
    std::vector<const char *> names;  // component display names, in database order
    std::vector<ev_component_state> comps;
    // Owner of each entry of the scan's name list (index + 1 into names),
    // 0 when no compilation unit claims it; empty when none does.
    std::vector<uint8_t> owner;
};

void ev_sink_init(ev_sink *s, const char *const *names, int32_t n);
int32_t ev_component_index(const ev_sink *s, const char *name);
void ev_observe(ev_sink *s, const ev_observation &o);

// Adds what `later` observed to `into` as if each of its observations had
// come after all of into's, in the order `later` met them: counts add up,
// the first few kept per method and the first and differing versions are
// those one sink would hold. The walk of the bytes keeps its own sink, so
// that it can run on another thread while the symbol walk fills into;
// `later` holds no compilation units or owners (only the symbol walk
// notes those).
void ev_sink_merge(ev_sink *into, const ev_sink &later);

// The walk of the image's bytes: version texts and archive folders
// (EV_TEXT_FORMS) and the components' own source paths (EV_PATHS).
// skip_lo/skip_hi: byte ranges (the symbol string tables) where no path is
// taken, since their file names are the compilation units' business.
void ev_read_bytes(const elf_file *img, const std::vector<uint64_t> &skip_lo, const std::vector<uint64_t> &skip_hi,
                   ev_sink *s);

// The same walk over an image that arrives in pieces, in order, as the scan
// reads a file: the observations are those of the whole image however it
// is cut. Each feed hands on the bytes [at, at + len), which must start at
// or before ev_bytes_keep_from and run on from where the previous feed's
// ended; the last feed ends at image_size. begin throws std::bad_alloc
// when memory runs out.
struct ev_byte_pass;
ev_byte_pass *ev_bytes_begin(ev_sink *s, uint64_t image_size, const std::vector<uint64_t> &skip_lo,
                             const std::vector<uint64_t> &skip_hi);
uint64_t ev_bytes_keep_from(const ev_byte_pass *p);
void ev_bytes_feed(ev_byte_pass *p, const uint8_t *bytes, uint64_t at, uint64_t len);
void ev_bytes_free(ev_byte_pass *p);
// The ranges the walk passes over, merged: for tests.
size_t ev_bytes_skip_ranges(const ev_byte_pass *p);

// The walk of the symbol tables: compilation units and the local symbols
// after them, and the symbols the other readers start from. syms is the
// scan's name list, whose entries the owners are given for.
struct ev_symbol_refs {
    int32_t found[16];
    uint64_t value[16];
    uint64_t size[16];
};
void ev_read_symbols(const elf_image &img, const symtab *syms, ev_sink *s, ev_symbol_refs *refs,
                     std::vector<uint64_t> *strtab_lo, std::vector<uint64_t> *strtab_hi);

// An image as the readers that follow addresses into it take it. An image
// the scan kept only in part comes with fill, which they call for the bytes
// they take at an address (read from the file into their place) and take
// none when it fails; null when the image holds every byte.
struct ev_elf {
    const elf_image *img;
    bool (*fill)(void *ctx, uint64_t off, uint64_t len);
    void *fill_ctx;
};

// Data symbols, version functions and the documented records, from the
// symbols the walk found.
void ev_read_anchored(const ev_elf *v, const ev_symbol_refs *refs, ev_sink *s);

// For tests and fuzzing: the walk of the bytes at most as wide as widest
// (2: AVX2, 1: SSE2, 0: one byte at a time, the plain definition the wider
// ones must agree with); returns the width now used.
int ev_walk_width(int widest);
// For tests: every position of the walk probed from scratch, reading all
// the bytes its definition names, instead of following the runs that
// neighbouring positions share and taking a text form whose bytes repeat
// those of its previous occurrence as read (both must observe the same).
void ev_walk_reference(bool on);

// Single readers, for tests and fuzzing.
// The version read at a version function's address for the machine, or
// false. shape is FN_STRING or FN_PACKED_BYTES.
bool ev_function_version(const ev_elf *v, uint16_t machine, uint64_t addr, int32_t shape, char version[32],
                         char text[160]);
// A whole text that is only a version ("1.2.13", "v5.1.2"): its numbers.
bool ev_plain_version(const char *text, size_t len, char version[32]);
// Whether stem matches pattern, where "*" matches any run of bytes.
bool ev_glob(const char *pattern, const char *stem, size_t stem_len);
