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
};

inline scan_options scan_options_default() {
    scan_options o;
    o.extended = 0;
    o.max_file_size = SCAN_MAX_FILE_SIZE;
    o.rules = nullptr;
    return o;
}
