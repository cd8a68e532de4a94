// The scan record and the driver that reads, checks and analyses one image.
#pragma once
#include <cstdint>
#include "core/findings.h"
#include "core/scan_options.h"
#include "core/status.h"
#include "elf/elf_parser.h"
#include "identify/coverage.h"
#include "identify/fingerprint.h"

struct scan_result {
    int32_t ok;
    char error[320];
    char path[1024];
    char name[256];
    elf_file elf;
    symtab syms;
    component_match matches[64];
    int32_t match_count;
    int32_t versioned_count;
    char sha256[65];
    uint64_t file_size;
    uint16_t machine;
    symbol_group groups[12];
    int32_t group_count;  // of the largest groups kept in groups[]
    uint64_t unattributed;
    // Added after the specified members, which keep their meaning.
    status_code code;  // STATUS_OK with ok == 1, else why the scan failed
    // The findings the writers print, owned by the record (scan_free
    // releases them). Null until analyse has run.
    scan_findings *found;
    // Components found beyond the 64 kept in matches (only a rule set
    // larger than the built-in one can find that many).
    int32_t matches_dropped;
    uint64_t all_groups;  // every group of unattributed names, single names included
    // --extended: the image read from a file without symbol names (a
    // stripped ELF, .bin, .hex, .srec, .uf2, ESP-IDF image), owned by the
    // record; null for an ELF file with symbols (core/scan_input.h).
    struct scan_input *input;
    // 1 when elf holds only what the scan and the listings read of the
    // file (its header, section header table, symbol and string tables and
    // section names; every other byte reads as 0), 0 when it holds the
    // whole file (--extended, scan_options::keep_image, scan_memory).
    int32_t partial_image;
    // --extended on an ELF file with symbols: what the extended analysis
    // read while the scan read the file (evidence/ext_scan.h), owned by the
    // record; null otherwise (the analysis then reads the image itself).
    struct ext_scan *ext;
    // scan_options::review_versions on a scan that kept the whole image:
    // the versions its walk met for the matches (identify/review.h), owned
    // by the record; null otherwise (the review then walks the image).
    struct review_versions *versions;
};

// scan_file with the default options.
void scan_file(const char *path, scan_result *r);
// The scan as the options ask: a size limit, --extended, a rule set.
void scan_file_with(const char *path, const scan_options &opts, scan_result *r);
void scan_memory(const uint8_t *bytes, uint64_t count, const char *name, scan_result *r);
void scan_memory_with(const uint8_t *bytes, uint64_t count, const char *name, const scan_options &opts,
                      scan_result *r);
void scan_free(scan_result *r);

// Bounded copy that always terminates: at most cap - 1 bytes of src.
void copy_text(char *dst, size_t cap, const char *src);
