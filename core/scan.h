// The scan record and the driver that reads, checks and analyses one image.
#pragma once
#include <cstdint>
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
    int32_t group_count;
    uint64_t unattributed;
};

#define SCAN_MAX_FILE_SIZE 536870912ULL

void scan_file(const char *path, scan_result *r);
void scan_memory(const uint8_t *bytes, uint64_t count, const char *name, scan_result *r);
void scan_free(scan_result *r);

// Bounded copy that always terminates: at most cap - 1 bytes of src.
void copy_text(char *dst, size_t cap, const char *src);
