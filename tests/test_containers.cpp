// The readers of firmware files that are not ELF, on the evaluation
// images as objcopy and the UF2 / ESP-IDF converters wrote them, and on
// malformed files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "input/container.h"
#include "input/pieces.h"
#include "eval_images.h"

namespace {

std::vector<uint8_t> load(const std::string &rel) { return eval_image_bytes(rel); }

loaded_image read_as(const std::vector<uint8_t> &bytes, container_kind want) {
    loaded_image img;
    EXPECT_EQ(container_detect(bytes.data(), bytes.size()), want);
    status st = container_read(want, bytes.data(), bytes.size(), CONTAINER_MAX_IMAGE, &img);
    EXPECT_TRUE(st.ok()) << st.message;
    return img;
}

// Every byte of a's segments is the byte at the same address in b.
void same_bytes_at_same_addresses(const loaded_image &a, const loaded_image &b, const char *what) {
    uint64_t compared = 0;
    for (const auto &s : a.segments) {
        bool inside = false;
        for (const auto &t : b.segments) {
            if (s.address < t.address || s.address + s.size > t.address + t.size) continue;
            inside = true;
            const uint8_t *x = a.content.data() + s.offset;
            const uint8_t *y = b.content.data() + t.offset + (s.address - t.address);
            EXPECT_EQ(0, memcmp(x, y, s.size)) << what << ": segment at 0x" << std::hex << s.address;
        }
        EXPECT_TRUE(inside) << what << ": segment at 0x" << std::hex << s.address << " missing";
        compared += s.size;
    }
    EXPECT_GT(compared, 1000u) << what;
}

// A raw binary as objcopy writes it: from the lowest load address, gaps filled.
loaded_image flat(const std::vector<uint8_t> &bin, uint64_t base) {
    loaded_image img;
    img.content = bin;
    image_segment s;
    s.address = base;
    s.size = bin.size();
    img.segments.push_back(s);
    return img;
}

}  // namespace

TEST(Containers, ObjcopyCopiesHoldTheImageBytes) {
    loaded_image hex = read_as(load("formats/stm32-rtos-hal.hex"), CONTAINER_IHEX);
    EXPECT_TRUE(hex.has_entry);
    ASSERT_FALSE(hex.segments.empty());
    EXPECT_EQ(hex.segments[0].address, 0x08000000u);
    same_bytes_at_same_addresses(hex, flat(load("formats/stm32-rtos-hal.bin"), 0x08000000), "stm32-rtos-hal.hex");

    loaded_image srec = read_as(load("formats/crypto-link.srec"), CONTAINER_SREC);
    EXPECT_EQ(srec.segments[0].address, 0x08000000u);
    same_bytes_at_same_addresses(srec, flat(load("formats/crypto-link.bin"), 0x08000000), "crypto-link.srec");

    // Two converters, one image: the UF2 blocks and the S-records agree.
    loaded_image uf2 = read_as(load("formats/fs-logger.uf2"), CONTAINER_UF2);
    EXPECT_TRUE(uf2.has_family);
    EXPECT_EQ(uf2.family, 0x57755a57u);  // STM32F4
    loaded_image fs = read_as(load("formats/fs-logger.srec"), CONTAINER_SREC);
    same_bytes_at_same_addresses(fs, uf2, "fs-logger.srec vs .uf2");

    loaded_image lto = read_as(load("formats/net-tls-lto.hex"), CONTAINER_IHEX);
    std::string text(lto.content.begin(), lto.content.end());
    EXPECT_NE(text.find("mbed TLS 2.28.3"), std::string::npos);
}

TEST(Containers, EspImageSegmentsAndHeader) {
    loaded_image esp = read_as(load("formats/rv32-plain.esp32c3.bin"), CONTAINER_ESP);
    EXPECT_EQ(esp.esp_chip_id, 5);
    EXPECT_TRUE(esp.has_entry);
    EXPECT_EQ(esp.entry, 0x20000000u);
    EXPECT_FALSE(esp.esp_app.present);
    loaded_image raw = flat(load("formats/rv32-plain.bin"), 0x20000000);
    uint64_t flash = 0;
    for (const auto &s : esp.segments)
        if (s.address >= 0x20000000 && s.address < 0x20040000) flash += s.size;
    EXPECT_GT(flash, 400u);

    // An application description at the start of a segment is read.
    std::vector<uint8_t> seg(256, 0);
    const uint8_t magic[4] = {0x32, 0x54, 0xCD, 0xAB};
    memcpy(seg.data(), magic, 4);
    memcpy(seg.data() + 16, "1.4.2", 5);
    memcpy(seg.data() + 48, "gateway", 7);
    memcpy(seg.data() + 112, "v5.1.2", 6);
    std::vector<uint8_t> file = {0xE9, 1, 2, 0x1F, 0, 0, 0, 0x3C, 0xEE, 0, 0, 0, 5, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    const uint8_t shdr[8] = {0x20, 0, 0, 0x3C, 0, 1, 0, 0};  // 0x3C000020, 256 bytes
    file.insert(file.end(), shdr, shdr + 8);
    file.insert(file.end(), seg.begin(), seg.end());
    uint8_t sum = 0xEF;
    for (uint8_t b : seg) sum ^= b;
    while (file.size() % 16 != 15) file.push_back(0);
    file.push_back(sum);
    loaded_image app = read_as(file, CONTAINER_ESP);
    ASSERT_TRUE(app.esp_app.present);
    EXPECT_EQ(app.esp_app.version, "1.4.2");
    EXPECT_EQ(app.esp_app.project_name, "gateway");
    EXPECT_EQ(app.esp_app.idf_version, "v5.1.2");
    file.back() ^= 1;
    status st = container_read(CONTAINER_ESP, file.data(), file.size(), CONTAINER_MAX_IMAGE, &app);
    EXPECT_EQ(st.message, "offset 303: checksum mismatch");
}

namespace {

std::vector<uint8_t> bytes_of(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// UF2 blocks: address, payload byte value, payload size.
std::vector<uint8_t> uf2_blocks(std::vector<std::tuple<uint32_t, uint8_t, uint32_t>> blocks) {
    std::vector<uint8_t> out;
    for (size_t n = 0; n < blocks.size(); n++) {
        uint32_t words[8] = {0x0A324655, 0x9E5D5157, 0x2000, std::get<0>(blocks[n]), std::get<2>(blocks[n]),
                             (uint32_t)n, (uint32_t)blocks.size(), 0xe48bff56};
        std::vector<uint8_t> b(512, 0);
        memcpy(b.data(), words, 32);
        memset(b.data() + 32, std::get<1>(blocks[n]), std::get<2>(blocks[n]));
        const uint32_t end = 0x0AB16F30;
        memcpy(b.data() + 508, &end, 4);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

}  // namespace

TEST(Containers, MalformedFilesSayWhere) {
    struct Case {
        const char *what;
        container_kind kind;
        std::vector<uint8_t> bytes;
        const char *message;  // empty: must be read
    };
    const std::string ok_hex = ":0400000001020304F2\n:00000001FF\n";
    std::string long_line = ":" + std::string(5000, '0') + "\n";
    // The longest records the formats allow, and one digit pair more: the
    // pair more used to be decoded past the record buffer before the length
    // was checked. A valid 255-byte HEX data record: count FF, checksum 0x01.
    std::string hex_longest = ":FF000000" + std::string(510, '0') + "01\n:00000001FF\n";
    std::string hex_longer = ":" + std::string(522, '0') + "\n:00000001FF\n";
    std::string srec_longest = "S1FF0000" + std::string(504, '0') + "00\n";
    std::string srec_longer = "S1" + std::string(514, '0') + "\n";
    const Case cases[] = {
        {"hex checksum", CONTAINER_IHEX, bytes_of(":0400000001020304F2\r\n:0400040001020304EF\r\n:00000001FF\r\n"),
         "line 2: checksum mismatch"},
        {"hex cut short", CONTAINER_IHEX, bytes_of(":0400000001020304F2\n"), "line 1: the file ends without an end-of-file record (cut short?)"},
        {"hex count", CONTAINER_IHEX, bytes_of(":0500000001020304F2\n:00000001FF\n"), "line 1: the byte count does not match the record's length"},
        {"hex character", CONTAINER_IHEX, bytes_of(":04000000010203G4F2\n:00000001FF\n"), "line 1: a character that is not a hexadecimal digit"},
        {"hex type", CONTAINER_IHEX, bytes_of(":00000007F9\n"), "line 1: unknown record type"},
        {"hex huge line", CONTAINER_IHEX, bytes_of(long_line), "line 1: longer than any record can be"},
        {"hex well formed", CONTAINER_IHEX, bytes_of(ok_hex), ""},
        {"hex longest record", CONTAINER_IHEX, bytes_of(hex_longest), ""},
        {"hex one pair longer", CONTAINER_IHEX, bytes_of(hex_longer), "line 1: longer than any record can be"},
        {"srec longest record", CONTAINER_SREC, bytes_of(srec_longest), ""},
        {"srec one pair longer", CONTAINER_SREC, bytes_of(srec_longer), "line 1: longer than any record can be"},
        {"srec checksum", CONTAINER_SREC, bytes_of("S00600004844521B\nS1070000010203040F\nS9030000FC\n"), "line 2: checksum mismatch"},
        {"srec count", CONTAINER_SREC, bytes_of("S107000001020304EE\nS5030002FA\n"), "line 2: the record count does not match the data records before it"},
        {"srec well formed", CONTAINER_SREC, bytes_of("S00600004844521B\nS107000001020304EE\nS5030001FB\nS9030000FC\n"), ""},
        {"uf2 partial block", CONTAINER_UF2, std::vector<uint8_t>(700, 0), "the file is not a whole number of 512-byte UF2 blocks"},
        {"uf2 overlap", CONTAINER_UF2, uf2_blocks({{0x10000000, 1, 256}, {0x10000080, 2, 256}}), "block 1: overlaps data read before at address 0x10000080 with other bytes"},
        {"uf2 repeated block", CONTAINER_UF2, uf2_blocks({{0x10000000, 1, 256}, {0x10000000, 1, 256}}), ""},
        {"uf2 payload", CONTAINER_UF2, uf2_blocks({{0x10000000, 1, 477}}), "block 0: payload larger than 476 bytes"},
    };
    for (const Case &c : cases) {
        loaded_image img;
        status st = container_read(c.kind, c.bytes.data(), c.bytes.size(), CONTAINER_MAX_IMAGE, &img);
        if (c.message[0] == '\0') {
            EXPECT_TRUE(st.ok()) << c.what << ": " << st.message;
            EXPECT_FALSE(img.content.empty()) << c.what;
        } else {
            EXPECT_EQ(st.code, STATUS_BAD_INPUT) << c.what;
            EXPECT_EQ(st.message, c.message) << c.what;
            EXPECT_TRUE(img.content.empty() && img.segments.empty()) << c.what;
        }
    }
}

TEST(Containers, AddressJumpsCostNothingAndTheImageIsBounded) {
    // Three records gigabytes apart: three small segments, no gap filled.
    std::string hex = ":0400000001020304F2\n:02000004FFFFFC\n:04FFF0000102030403\n:02000002F0000C\n"
                      ":04000000AABBCCDDEE\n:00000001FF\n";
    auto bytes = bytes_of(hex);
    loaded_image img;
    status st = container_read(CONTAINER_IHEX, bytes.data(), bytes.size(), CONTAINER_MAX_IMAGE, &img);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(img.content.size(), 12u);
    ASSERT_EQ(img.segments.size(), 3u);
    EXPECT_EQ(img.segments[0].address, 0u);
    EXPECT_EQ(img.segments[1].address, 0xF0000u);
    EXPECT_EQ(img.segments[2].address, 0xFFFFFFF0u);

    // A limit on the data itself, said with the line where it was reached.
    st = container_read(CONTAINER_IHEX, bytes.data(), bytes.size(), 6, &img);
    EXPECT_EQ(st.message, "line 3: the data exceeds the largest image read (256 MiB); the image is bounded");
}

TEST(Containers, DetectionIsByContent) {
    EXPECT_EQ(container_detect((const uint8_t *)"\r\n:00000001FF\r\n", 15), CONTAINER_IHEX);
    EXPECT_EQ(container_detect((const uint8_t *)"S9030000FC\n", 11), CONTAINER_SREC);
    EXPECT_EQ(container_detect((const uint8_t *)"Some text\n", 10), CONTAINER_RAW);
    EXPECT_EQ(container_detect((const uint8_t *)":-)", 3), CONTAINER_RAW);
    std::vector<uint8_t> bin = load("formats/stm32-rtos-hal.bin");
    EXPECT_EQ(container_detect(bin.data(), bin.size()), CONTAINER_RAW);
    // 0xE9 alone does not make an ESP image: the chip id must be one ESP-IDF writes.
    std::vector<uint8_t> e9(64, 0x41);
    e9[0] = 0xE9;
    EXPECT_EQ(container_detect(e9.data(), e9.size()), CONTAINER_RAW);
}

namespace {

struct uf2_block {
    uint32_t address;
    uint8_t fill;
    uint32_t size;
    uint32_t family;  // 0: no family id
};

std::vector<uint8_t> uf2_file(const std::vector<uf2_block> &blocks) {
    std::vector<uint8_t> out;
    for (size_t n = 0; n < blocks.size(); n++) {
        const uf2_block &k = blocks[n];
        uint32_t words[8] = {0x0A324655, 0x9E5D5157, k.family ? 0x2000u : 0u, k.address, k.size,
                             (uint32_t)n, (uint32_t)blocks.size(), k.family};
        std::vector<uint8_t> b(512, 0);
        memcpy(b.data(), words, 32);
        memset(b.data() + 32, k.fill, k.size);
        const uint32_t end = 0x0AB16F30;
        memcpy(b.data() + 508, &end, 4);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// "addr:size" for every segment, in order.
std::string segment_list(const loaded_image &img) {
    std::string s;
    char one[48];
    for (const auto &seg : img.segments) {
        snprintf(one, sizeof one, "%s%llx:%llu", s.empty() ? "" : " ", (unsigned long long)seg.address,
                 (unsigned long long)seg.size);
        s += one;
    }
    return s;
}

// An Intel HEX data record of n bytes of value v at a 16-bit offset, with its checksum.
std::string hex_record(uint32_t offset, uint8_t type, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> rec = {(uint8_t)payload.size(), (uint8_t)(offset >> 8), (uint8_t)offset, type};
    rec.insert(rec.end(), payload.begin(), payload.end());
    uint8_t sum = 0;
    for (uint8_t b : rec) sum = (uint8_t)(sum + b);
    rec.push_back((uint8_t)-sum);
    std::string s = ":";
    char two[3];
    for (uint8_t b : rec) {
        snprintf(two, sizeof two, "%02X", b);
        s += two;
    }
    return s + "\n";
}

// An S-record of the given type with a 2-, 3- or 4-byte address.
std::string s_record(int type, uint32_t address, const std::vector<uint8_t> &payload) {
    const int alen = type == 3 || type == 7 ? 4 : type == 2 || type == 8 ? 3 : 2;
    std::vector<uint8_t> rec = {(uint8_t)(alen + payload.size() + 1)};
    for (int k = alen - 1; k >= 0; k--) rec.push_back((uint8_t)(address >> (8 * k)));
    rec.insert(rec.end(), payload.begin(), payload.end());
    uint8_t sum = 0;
    for (uint8_t b : rec) sum = (uint8_t)(sum + b);
    rec.push_back((uint8_t)~sum);
    std::string s = "S" + std::to_string(type);
    char two[3];
    for (uint8_t b : rec) {
        snprintf(two, sizeof two, "%02X", b);
        s += two;
    }
    return s + "\n";
}

const std::string HEX_END = ":00000001FF\n";

}  // namespace

// A file may carry blocks for several chips; RP2350 builds start with one
// block of the absolute family at 0x10ffff00 (the bootloader's erratum
// E10) before the real ones. The family with the most blocks is read, the
// first of them on a tie, and the others are counted.
TEST(Containers, Uf2ReadsTheFamilyWithTheMostBlocks) {
    const uint32_t ABSOLUTE = 0xe48bff57, ARM_S = 0xe48bff59, RP2040 = 0xe48bff56;
    struct Case {
        const char *what;
        std::vector<uf2_block> blocks;
        uint32_t family;
        uint32_t left_out;
        const char *segments;
        std::vector<std::pair<uint32_t, uint64_t>> listed;
    };
    const Case cases[] = {
        {"workaround block first",
         {{0x10ffff00, 0xEF, 256, ABSOLUTE}, {0x10000000, 1, 256, ARM_S}, {0x10000100, 2, 256, ARM_S}},
         ARM_S, 1, "10000000:512", {{ABSOLUTE, 1}}},
        {"two chips, the second larger",
         {{0x10000000, 1, 256, RP2040}, {0x10000000, 2, 256, ARM_S}, {0x10000100, 3, 256, ARM_S},
          {0x10ffff00, 0xEF, 256, ABSOLUTE}},
         ARM_S, 2, "10000000:512", {{RP2040, 1}, {ABSOLUTE, 1}}},
        {"a tie goes to the first", {{0x2000, 1, 16, RP2040}, {0x1000, 2, 16, ARM_S}}, RP2040, 1, "2000:16", {{ARM_S, 1}}},
        {"blocks without a family are read with it",
         {{0x10ffff00, 0xEF, 256, ABSOLUTE}, {0x0, 4, 16, 0}, {0x10, 5, 16, 0}}, ABSOLUTE, 0, "0:32 10ffff00:256", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = uf2_file(c.blocks);
        loaded_image img;
        status st = container_read(CONTAINER_UF2, file.data(), file.size(), CONTAINER_MAX_IMAGE, &img);
        ASSERT_TRUE(st.ok()) << st.message;
        EXPECT_TRUE(img.has_family);
        EXPECT_EQ(img.family, c.family);
        EXPECT_EQ(img.other_families, c.left_out);
        EXPECT_EQ(segment_list(img), c.segments);
        ASSERT_EQ(img.left_out.size(), c.listed.size());
        for (size_t k = 0; k < c.listed.size(); k++) {
            EXPECT_EQ(img.left_out[k].family, c.listed[k].first);
            EXPECT_EQ(img.left_out[k].blocks, c.listed[k].second);
        }
    }
}

// Addresses are 32-bit: data that run past 0xFFFFFFFF go on at 0 (a HEX
// segment's offsets at the start of their 64 KiB), no segment passes
// 4 GiB, and what wraps onto data already read must repeat its bytes.
TEST(Containers, AddressesWrapAt4GiBAndWrappedOverlapsAreChecked) {
    const std::vector<uint8_t> b255(255, 0x5A), other(4, 0x11), same(4, 0x5A);
    const std::string upper_ffff = hex_record(0, 4, {0xFF, 0xFF}), upper_0 = hex_record(0, 4, {0, 0});
    struct Case {
        const char *what;
        container_kind kind;
        std::vector<uint8_t> bytes;
        const char *segments;  // empty: refused with message
        const char *message;
    };
    const Case cases[] = {
        {"hex 255 bytes at 0xFFFFFFF0", CONTAINER_IHEX, bytes_of(upper_ffff + hex_record(0xFFF0, 0, b255) + HEX_END),
         "0:239 fffffff0:16", ""},
        {"hex wrap onto other bytes at 0", CONTAINER_IHEX,
         bytes_of(upper_0 + hex_record(0x0, 0, other) + upper_ffff + hex_record(0xFFF0, 0, b255) + HEX_END), "",
         "line 4: overlaps data read before at address 0x0 with other bytes"},
        {"hex wrap onto the same bytes at 0", CONTAINER_IHEX,
         bytes_of(upper_0 + hex_record(0x0, 0, same) + upper_ffff + hex_record(0xFFF0, 0, b255) + HEX_END),
         "0:239 fffffff0:16", ""},
        {"hex segment offsets wrap in their 64 KiB", CONTAINER_IHEX,
         bytes_of(hex_record(0, 2, {0x10, 0x00}) + hex_record(0xFFF8, 0, std::vector<uint8_t>(16, 7)) + HEX_END),
         "10000:8 1fff8:8", ""},
        {"srec S3 past 4 GiB", CONTAINER_SREC, bytes_of(s_record(3, 0xFFFFFFFE, other)), "0:2 fffffffe:2", ""},
        {"uf2 block at 0xFFFFFFFF", CONTAINER_UF2, uf2_file({{0xFFFFFFFF, 9, 256, 0}}), "0:255 ffffffff:1", ""},
        {"uf2 wrap onto another block", CONTAINER_UF2, uf2_file({{0x10, 1, 16, 0}, {0xFFFFFFFF, 9, 256, 0}}), "",
         "block 1: overlaps data read before at address 0x10 with other bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loaded_image img;
        status st = container_read(c.kind, c.bytes.data(), c.bytes.size(), CONTAINER_MAX_IMAGE, &img);
        if (c.segments[0] == '\0') {
            EXPECT_EQ(st.message, c.message);
            EXPECT_TRUE(img.segments.empty());
            continue;
        }
        ASSERT_TRUE(st.ok()) << st.message;
        EXPECT_EQ(segment_list(img), c.segments);
        for (const auto &seg : img.segments) EXPECT_LE(seg.address + seg.size, 1ULL << 32);
    }
}

// Records that follow on from the one before lengthen it; the bookkeeping
// of separate pieces is bounded by the data they carry, so a file of
// one-byte records at every other address is refused once it passes the
// free allowance instead of costing a record per byte.
TEST(Containers, PiecesAreJoinedAsReadAndFragmentationIsBounded) {
    piece_list joined;
    const uint8_t byte = 0x42;
    for (uint64_t a = 0; a < 10000; a++) ASSERT_EQ(pieces_add(joined, 0x8000 + a, &byte, 1, a + 1, CONTAINER_MAX_IMAGE), PIECES_ADDED);
    EXPECT_EQ(joined.pieces.size(), 1u);
    EXPECT_EQ(joined.pieces[0].where_end, 10000u);

    struct Case {
        const char *what;
        uint64_t pieces, size, stride;
        pieces_added result;
        uint64_t failed_at;  // the piece it failed at, from 1
    };
    const Case cases[] = {
        {"one byte at every other address", CONTAINER_FREE_PIECES + 10, 1, 2, PIECES_TOO_FRAGMENTED,
         CONTAINER_FREE_PIECES + 1},
        {"as many gaps as are free", CONTAINER_FREE_PIECES, 1, 2, PIECES_ADDED, 0},
        {"pieces of the average apart", CONTAINER_FREE_PIECES + 1000, CONTAINER_MIN_PIECE_AVERAGE,
         2 * CONTAINER_MIN_PIECE_AVERAGE, PIECES_ADDED, 0},
        {"one byte less than the average", CONTAINER_FREE_PIECES + 10, CONTAINER_MIN_PIECE_AVERAGE - 1,
         2 * CONTAINER_MIN_PIECE_AVERAGE, PIECES_TOO_FRAGMENTED, CONTAINER_FREE_PIECES + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        piece_list p;
        std::vector<uint8_t> data(c.size, 0x42);
        pieces_added last = PIECES_ADDED;
        uint64_t n = 0;
        while (n < c.pieces && last == PIECES_ADDED) {
            last = pieces_add(p, n * c.stride, data.data(), c.size, n + 1, CONTAINER_MAX_IMAGE);
            n++;
        }
        EXPECT_EQ(last, c.result);
        if (c.result != PIECES_ADDED) {
            EXPECT_EQ(n, c.failed_at);
        }
        EXPECT_LE(p.pieces.size(), CONTAINER_FREE_PIECES + 1 + p.bytes.size() / CONTAINER_MIN_PIECE_AVERAGE);
    }

    // The same through the readers, said at the line.
    std::string hex = hex_record(0, 4, {0, 0});
    const uint64_t records = CONTAINER_FREE_PIECES + 1;
    for (uint64_t k = 0; k < records; k++) {
        if (k > 0 && (2 * k) % 0x10000 == 0) hex += hex_record(0, 4, {(uint8_t)(2 * k >> 24), (uint8_t)(2 * k >> 16)});
        hex += hex_record((uint32_t)(2 * k & 0xFFFF), 0, {0x42});
    }
    hex += HEX_END;
    std::vector<uint8_t> bytes = bytes_of(hex);
    loaded_image img;
    status st = container_read(CONTAINER_IHEX, bytes.data(), bytes.size(), CONTAINER_MAX_IMAGE, &img);
    EXPECT_EQ(st.message, "line 65540: the data lie in more than 65536 separate pieces of fewer than 128 bytes each on "
                          "average; too fragmented to be a firmware image");
    // Contiguous records of any length make one segment.
    std::string run = hex_record(0, 4, {0x08, 0x00});
    for (uint32_t k = 0; k < 4096; k++) run += hex_record(k * 16, 0, std::vector<uint8_t>(16, (uint8_t)k));
    bytes = bytes_of(run + HEX_END);
    st = container_read(CONTAINER_IHEX, bytes.data(), bytes.size(), CONTAINER_MAX_IMAGE, &img);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(segment_list(img), "8000000:65536");
}
