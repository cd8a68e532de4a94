// The readers of non-ELF firmware files (Intel HEX, S-records, UF2,
// ESP-IDF images, raw), the loadable image of a stripped ELF file, and the characteristic-string search on arbitrary
// bytes, each reader on every input and
// the detected one once more. A read must stay inside the input (it is
// read in place, without a terminating zero), keep its image under the
// limit, and describe segments that lie inside what it returns.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/work_meter.h"
#include "identify/library_strings.h"
#include "input/container.h"

namespace {

void check(bool cond) {
    if (!cond) abort();
}

// A small limit, so the bound itself is reached by inputs the fuzzer finds.
const uint64_t LIMIT = 1 << 20;

// The readers' work (work_meter.h) against the input's length: each byte
// of a line is looked at once and decoded once, each record's data copied
// once and compared once where it overlaps, and the pieces (at most one
// per 13 bytes of text, per 512-byte UF2 block) sorted once: about log2 of
// their number each, under 2 a byte at this size. The families of UF2
// blocks are sorted the same way. A walk whose cost per byte grows with the
// input (a record re-read for every one after it, a piece list scanned per
// record) passes this once the input holds a few hundred records.
const uint64_t WORK_PER_BYTE = 16;
const uint64_t WORK_FIXED = 4096;

void read_one(container_kind kind, const uint8_t *data, size_t size) {
    loaded_image img;
    g_work_units = 0;
    status st = container_read(kind, data, size, LIMIT, &img);
    if (getenv("KESTRUM_FUZZ_SHOW_WORK"))
        fprintf(stderr, "%s: work %llu for %zu bytes\n", container_kind_name(kind), (unsigned long long)g_work_units, size);
    check(g_work_units <= WORK_PER_BYTE * size + WORK_FIXED);
    if (!st.ok()) {
        check(!st.message.empty() && img.content.empty() && img.segments.empty());
        return;
    }
    check(img.content.size() <= LIMIT);
    uint64_t total = 0, last_end = 0;
    for (size_t i = 0; i < img.segments.size(); i++) {
        const image_segment &s = img.segments[i];
        check(s.size > 0 && s.offset == total && s.offset + s.size <= img.content.size());
        // Sorted, apart (touching ones are joined); an ELF file's sections
        // keep their own order and addresses.
        if (i > 0 && kind != CONTAINER_ELF) check(s.address > last_end);
        last_end = s.address + s.size;
        total += s.size;
    }
    check(total == img.content.size());
    if (kind == CONTAINER_ELF) check(total <= size);
    // The characteristic strings over what was read: hits inside it.
    for (const auto &m : library_strings_scan(img.content.data(), img.content.size())) {
        check(m.rule >= 0 && m.rule < LIBRARY_STRINGS_COUNT && m.score >= LIBRARY_STRINGS[m.rule].threshold);
        for (const auto &h : m.hits) check(h.offset < img.content.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The input in a buffer of exactly its size: any read past it is caught.
    std::vector<uint8_t> copy(data, data + size);
    const uint8_t *p = copy.empty() ? nullptr : copy.data();
    if (!p) return 0;
    for (container_kind k : {CONTAINER_IHEX, CONTAINER_SREC, CONTAINER_UF2, CONTAINER_ESP, CONTAINER_ELF})
        read_one(k, p, size);
    read_one(container_detect(p, size), p, size);
    return 0;
}
