// What a caller asks of one scan. Zero-initialised members keep today's
// behaviour except max_file_size, so start from scan_options_default().
#pragma once
#include <cstdint>

struct rule_set;

// The largest file scan_file reads: 512 MiB.
#define SCAN_MAX_FILE_SIZE 536870912ULL

struct scan_options {
    // --extended: the opt-in inputs and analyses beyond the specified ones
    // (64-bit and big-endian images, more evidence kinds, more formats).
    // Without it every output stays byte for byte as it was.
    int32_t extended;
    // Files longer than this are refused with STATUS_TOO_LARGE.
    uint64_t max_file_size;
    // The rules to match with; null means the built-in database
    // (rule_set_builtin()). Borrowed: it must outlive the scan result.
    const rule_set *rules;
    // The caller reads the image's bytes after the scan (the review of
    // near misses and conflicts, the benchmarks of single stages): the
    // record then holds the whole file. Otherwise scan_file keeps only the
    // tables it analyses and hashes and searches the rest piece by piece.
    // --extended always keeps the whole file.
    int32_t keep_image;
    // Hash the file with SHA-512 too (the documents that state it). A scan
    // that keeps the whole file leaves that to the writer; one that reads it
    // in pieces lists it in the findings, and without this option the
    // findings of such a scan name no SHA-512.
    int32_t sha512;
    // The caller takes the symbol names from the record's list (syms), as
    // kestrum-cli's listing does, and never reads the symbol tables' entries
    // from its image: a scan that reads the file in pieces then reads those
    // entries once, for the names, instead of keeping them (about two thirds
    // of the tables' memory). --extended reads them from the image and
    // keeps them whatever this says.
    int32_t symbol_names_only;
    // --extended --input-format: 0 reads a file by its content; else one
    // more than the container_kind (input/container.h) it is read as,
    // whatever its content looks like (CONTAINER_ELF + 1: as an ELF file).
    int32_t input_format;
    // With keep_image: the review's conflicts will be looked for, so the
    // scan's version walk notes every version it meets behind the hints of
    // the matches (scan_result::versions), and the review need not walk the
    // image again.
    int32_t review_versions;
};

inline scan_options scan_options_default() {
    scan_options o;
    o.extended = 0;
    o.max_file_size = SCAN_MAX_FILE_SIZE;
    o.rules = nullptr;
    o.keep_image = 0;
    o.sha512 = 0;
    o.symbol_names_only = 0;
    o.input_format = 0;
    o.review_versions = 0;
    return o;
}
