// The walk of the bytes of --extended on images built against it: the
// cursors that let neighbouring probes share the bytes they read must
// observe exactly what probing every position from scratch does, and the
// string tables it passes over stay as few ranges as there are distinct
// ones, however many symbol tables name them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/crafted.h"
#include "core/scan.h"
#include "evidence/evidence_db.h"
#include "evidence/ext_scan.h"
#include "evidence/extended.h"
#include "evidence/readers.h"
#include "evidence_support.h"
#include "identify/fingerprint.h"

namespace {

std::vector<const char *> db_names() {
    std::vector<const char *> names;
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) names.push_back(FINGERPRINT_DB[i].name);
    return names;
}

std::string walk(const std::vector<uint8_t> &bytes, const std::vector<uint64_t> &lo, const std::vector<uint64_t> &hi,
                 bool reference, int width, uint32_t piece_seed) {
    const std::vector<const char *> names = db_names();
    ev_sink sink;
    ev_sink_init(&sink, names.data(), (int32_t)names.size());
    ev_walk_reference(reference);
    ev_walk_width(width);
    ev_byte_pass *p = ev_bytes_begin(&sink, bytes.size(), lo, hi);
    uint32_t rng = piece_seed;
    uint64_t end = 0;
    while (end < bytes.size()) {
        rng = rng * 1103515245u + 12345u;
        const uint64_t to = piece_seed ? std::min<uint64_t>(bytes.size(), end + 1 + (rng >> 8) % 900) : bytes.size();
        const uint64_t from = ev_bytes_keep_from(p);
        ev_bytes_feed(p, bytes.data() + from, from, to - from);
        end = to;
    }
    ev_bytes_free(p);
    ev_walk_reference(false);
    ev_walk_width(2);
    return sink_text(sink);
}

std::vector<uint8_t> repeat(const std::string &unit, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = (uint8_t)unit[i % unit.size()];
    return v;
}

}  // namespace

// Images of one unit repeated (each the densest case of one probe: version
// runs longer than the 30 bytes a version reads back, printable runs longer
// than the 240 a path reads back, folder forms every few bytes, strong
// folders and file names in every path), and of random mixtures of those
// units with the bytes that break them: the walk with its cursors and the
// forms it remembers, at every width, whole and in pieces, observes what the
// probes from scratch do.
TEST(EvidenceWalk, CursorsObserveWhatProbesFromScratchDo) {
    const std::string units[] = {
        "zlib-1.2.13/", std::string("ab.c", 5), "1.1.", "9.", "1_", "/lwip/src/core/a.c.c",
        "stm32f4xx_hal_driver-1.8.3/Src/stm32f4xx_hal.c", "mbedtls-mbedtls-3.5.1/library/aes.c",
        "FreeRTOS-Kernel-V10.4.3/tasks.c.h.c", "x/cJSON.c", "../../zlib/deflate.c", "DRG../../src/core.c",
        "deflate 1.2.13 Copyright ", "hostap_2_10", "v1.2_3.4.5.6.7.8.9.10.11.12.13.14.15.16.17",
        // The same forms with another version, or the same version before
        // other bytes: a form read again only when its bytes differ.
        "zlib-1.2.11/", "zlib-1.2.13_", "zlib-v1.2.13/", "/zlib-1.2.13/", "deflate 1.2.11 Copyright ",
        "deflate 1.2.13 Copyrigh",
        // A strong folder just inside, at and just beyond a path's reach
        // (240 bytes) of the ".c" after it, and several in one path.
        "/lwip/src/core/" + std::string(223, 'p') + "a.c.c.c", "/lwip/src/core/" + std::string(225, 'p') + "a.c.c",
        "/lwip/src/core/" + std::string(227, 'p') + "a.c", "FreeRTOS/Source/lwip/src/api/" + std::string(200, 'p') + "x.c.c.c.c",
    };
    std::vector<std::vector<uint8_t>> images;
    for (const std::string &u : units) images.push_back(repeat(u, 2000 + 7 * u.size()));
    // Mixtures: units one after the other, with some of the bytes that end
    // a run (zero, a letter, a slash) or lengthen one between them.
    uint32_t rng = 2024;
    auto next = [&rng] { return rng = rng * 1103515245u + 12345u, rng >> 8; };
    const char breakers[] = {'\0', 'x', '/', '.', '1', ' ', '\\', '_', 'v'};
    for (int round = 0; round < 24; round++) {
        std::vector<uint8_t> v;
        while (v.size() < 6000) {
            const std::string &u = units[next() % (sizeof units / sizeof units[0])];
            for (int k = (int)(next() % 4); k >= 0; k--) v.insert(v.end(), u.begin(), u.end());
            if (next() % 2) v.push_back((uint8_t)breakers[next() % sizeof breakers]);
            if (next() % 17 == 0) v.insert(v.end(), 250 + next() % 40, 'p');
        }
        images.push_back(v);
    }
    const int widest = ev_walk_width(2);
    for (size_t i = 0; i < images.size(); i++) {
        const std::vector<uint8_t> &img = images[i];
        // Skip ranges that overlap, repeat and nest, some over the units.
        const std::vector<uint64_t> lo = {500, 900, 500, 520, 3000, 2990, 4000}, hi = {800, 1000, 800, 600, 3100, 3010, 4001};
        const std::string want = walk(img, lo, hi, true, 0, 0);
        for (int w = 0; w <= widest; w++) {
            EXPECT_EQ(walk(img, lo, hi, false, w, 0), want) << "image " << i << ", width " << w;
            EXPECT_EQ(walk(img, lo, hi, false, w, 77 + (uint32_t)i), want) << "image " << i << ", width " << w << ", in pieces";
        }
    }
}

// Every copy of one version text is counted, as before, but only the first
// few are kept with their text: the sink holds EV_KEEP observations per
// method whatever the number of copies, and the decision's versions are
// those of the first copies.
TEST(EvidenceWalk, RepeatedEvidenceIsCountedNotKept) {
    const std::vector<uint8_t> img = repeat("zlib-1.2.13/a.c\n", 16 * 5000);
    const std::vector<const char *> names = db_names();
    ev_sink sink;
    ev_sink_init(&sink, names.data(), (int32_t)names.size());
    ev_read_bytes(nullptr, {}, {}, &sink);  // nothing to read: nothing observed
    elf_file f{const_cast<uint8_t *>(img.data()), img.size()};
    ev_read_bytes(&f, {}, {}, &sink);
    const int32_t zlib = ev_component_index(&sink, "zlib");
    ASSERT_GE(zlib, 0);
    const ev_component_state &c = sink.comps[(size_t)zlib];
    EXPECT_EQ(c.count[EVM_ARCHIVE_FOLDER], 5000);
    EXPECT_EQ(c.count[EVM_SOURCE_PATH], 5000);
    EXPECT_EQ(c.strong_paths, 5000);
    EXPECT_LE(c.kept.size(), (size_t)(2 * EV_KEEP));
    EXPECT_STREQ(c.first_version.version, "1.2.13");
    EXPECT_EQ(c.first_version.offset, 0u);
    EXPECT_FALSE(c.conflict);
}

// The string tables of many symbol tables: as many skip ranges as there
// are distinct (merged) ranges, and a ".c" inside any of them is passed
// over while one outside is read.
TEST(EvidenceWalk, SkipRangesAreMergedOnce) {
    struct Case {
        const char *what;
        std::vector<uint64_t> lo, hi;
        size_t ranges;
    };
    std::vector<uint64_t> same_lo(65533, 100), same_hi(65533, 200);
    std::vector<uint64_t> adjacent_lo, adjacent_hi;
    for (uint64_t i = 0; i < 1000; i++) adjacent_lo.push_back(100 + 16 * i), adjacent_hi.push_back(116 + 16 * i);
    std::reverse(adjacent_lo.begin(), adjacent_lo.end());
    std::reverse(adjacent_hi.begin(), adjacent_hi.end());
    const Case cases[] = {
        {"one range named 65,533 times", same_lo, same_hi, 1},
        {"1,000 ranges end to end, in reverse", adjacent_lo, adjacent_hi, 1},
        {"overlapping, nested and apart", {300, 100, 150, 400, 50}, {350, 200, 160, 500, 60}, 4},
        {"empty and reversed ones", {100, 300, 500}, {200, 300, 400}, 1},
        {"none", {}, {}, 0},
    };
    const std::vector<const char *> names = db_names();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ev_sink sink;
        ev_sink_init(&sink, names.data(), (int32_t)names.size());
        ev_byte_pass *p = ev_bytes_begin(&sink, 1 << 20, c.lo, c.hi);
        EXPECT_EQ(ev_bytes_skip_ranges(p), c.ranges);
        ev_bytes_free(p);
    }
    // A source path at every 64 bytes; the walk reads those outside the
    // ranges only, with the ranges given in any order and any number of times.
    std::vector<uint8_t> img(64 * 100, 0);
    for (size_t k = 0; k < 100; k++) memcpy(&img[64 * k + 8], "x/cJSON.c", 9);
    std::vector<uint64_t> lo, hi;
    for (int rep = 0; rep < 500; rep++) {
        lo.push_back(64 * 10), hi.push_back(64 * 20);  // paths 10..19
        lo.push_back(64 * 15), hi.push_back(64 * 30);  // 15..29
        lo.push_back(64 * 50 + 15), hi.push_back(64 * 50 + 16);  // path 50's ".c" alone
    }
    elf_file f{img.data(), img.size()};
    ev_sink sink;
    ev_sink_init(&sink, names.data(), (int32_t)names.size());
    ev_read_bytes(&f, lo, hi, &sink);
    const int32_t cjson = ev_component_index(&sink, "cJSON");
    ASSERT_GE(cjson, 0);
    EXPECT_EQ(sink.comps[(size_t)cjson].count[EVM_SOURCE_PATH], 100 - 20 - 1);
}

// The crafted image of as many one-entry symbol tables as the section
// table holds, all naming one string table: the walk that rides on the
// scan passes over one range.
TEST(EvidenceWalk, ManySymbolTablesGiveOneSkipRange) {
    std::vector<uint8_t> img = crafted_image(CRAFTED_SYMTABS, 600000);
    ASSERT_FALSE(img.empty());
    elf_file f{img.data(), img.size()};
    ext_scan *ex = ext_scan_create(&f);
    ASSERT_NE(ex, nullptr);
    EXPECT_GE(ex->str_lo.size(), 1u);
    EXPECT_EQ(ev_bytes_skip_ranges(ex->bytes), 1u);
    delete ex;
}
