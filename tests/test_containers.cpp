// The readers of firmware files that are not ELF, on the evaluation
// images as objcopy and the UF2 / ESP-IDF converters wrote them, and on
// malformed files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "input/container.h"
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
