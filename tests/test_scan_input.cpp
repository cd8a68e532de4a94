// --extended on files without symbol names: the scan reads the evaluation
// images' copies as the files that ship (stripped ELF, .bin, .hex, .srec,
// .uf2, ESP-IDF image) into one image, says what it read and hashes both
// the file and the image inside; a malformed file fails with where it is
// wrong and leaves nothing behind; without --extended nothing changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/scan.h"
#include "core/scan_input.h"
#include "elf_builder.h"
#include "base/sha256.h"
#include "eval_images.h"

namespace {

const std::string EVAL = std::string(KESTRUM_SOURCE_DIR) + "/samples/eval/images/";


scan_options extended() {
    scan_options o = scan_options_default();
    o.extended = 1;
    return o;
}

struct scanned {
    scan_result r;
    scanned() { memset(&r, 0, sizeof r); }
    ~scanned() { scan_free(&r); }
};

std::string sha(const std::vector<uint8_t> &v) {
    char hex[65];
    sha256_hex(v.data(), v.size(), hex);
    return hex;
}

}  // namespace

TEST(ScanInput, EveryCopySaysWhatWasReadAndHashesFileAndImage) {
    struct row {
        const char *file;
        input_kind kind;
        const char *read_as;  // the whole text, or its start when it ends in "*"
    } rows[] = {
        {"formats/stm32-rtos-hal.stripped.elf", INPUT_STRIPPED_ELF,
         "stripped ELF (no symbol table), 32-bit little-endian, ARM 32-bit, * loadable sections, * bytes of image"},
        {"net-tls-lto.stripped.elf", INPUT_STRIPPED_ELF, "stripped ELF (no symbol table), 32-bit little-endian, *"},
        {"formats/stm32-rtos-hal.bin", INPUT_RAW, "raw binary, * bytes of image (load address unknown)"},
        {"formats/stm32-rtos-hal.hex", INPUT_IHEX, "Intel HEX, 1 segment, 74,936 bytes of image"},
        {"formats/net-tls-lto.hex", INPUT_IHEX, "Intel HEX, *"},
        {"formats/fs-logger.srec", INPUT_SREC, "Motorola S-records, *"},
        {"formats/fs-logger.uf2", INPUT_UF2, "UF2, family 0x57755a57 (STM32F4), 1 segment, * bytes of image"},
        {"formats/rv32-plain.esp32c3.bin", INPUT_ESP, "ESP-IDF application image for the ESP32-C3, 1 segment, 592 bytes of image"},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.file);
        const std::vector<uint8_t> file = eval_image_bytes(w.file);
        ASSERT_FALSE(file.empty());
        scanned s;
        scan_file_with((EVAL + w.file).c_str(), extended(), &s.r);
        ASSERT_EQ(s.r.ok, 1) << s.r.error;
        ASSERT_NE(s.r.input, nullptr);
        ASSERT_NE(s.r.found, nullptr);
        EXPECT_EQ(s.r.input->kind, w.kind);
        EXPECT_EQ(s.r.found->subject.kind, w.kind);
        EXPECT_EQ(s.r.syms.count, 0u);
        EXPECT_EQ(s.r.match_count, 0);
        // The file as given, byte for byte, stays what the SBOM's hashes are of.
        EXPECT_EQ(s.r.file_size, file.size());
        EXPECT_EQ(std::string(s.r.sha256), sha(file));
        EXPECT_EQ(std::string(findings_sha256(*s.r.found)), sha(file));
        EXPECT_EQ(s.r.elf.size, file.size());
        const std::vector<uint8_t> image(s.r.input->bytes.data, s.r.input->bytes.data + s.r.input->bytes.size);
        EXPECT_EQ(s.r.input->bytes.data[s.r.input->bytes.size], 0) << "the sentinel after the image";
        if (w.kind == INPUT_RAW) {
            EXPECT_EQ(image, file);
            EXPECT_TRUE(s.r.found->subject.image_hashes.empty());
        } else {
            ASSERT_EQ(s.r.found->subject.image_hashes.size(), 1u);
            EXPECT_EQ(s.r.found->subject.image_hashes[0].hex, sha(image));
            EXPECT_LT(image.size(), file.size());
        }
        // "*" stands for a number.
        const std::string got = s.r.found->subject.read_as, want = w.read_as;
        size_t g = 0;
        for (size_t k = 0; k < want.size(); k++) {
            if (want[k] != '*') {
                ASSERT_LT(g, got.size()) << got;
                ASSERT_EQ(got[g], want[k]) << got << " vs " << want;
                g++;
            } else if (k + 1 == want.size()) {
                g = got.size();
            } else {
                size_t start = g;
                while (g < got.size() && ((got[g] >= '0' && got[g] <= '9') || got[g] == ',')) g++;
                ASSERT_GT(g, start) << got << " vs " << want;
            }
        }
        EXPECT_EQ(g, got.size()) << got;
        EXPECT_EQ(scan_input_description(s.r), got);
    }
}

TEST(ScanInput, WithoutExtendedTheFilesAreRefusedAsBefore) {
    const char *files[] = {"formats/stm32-rtos-hal.stripped.elf", "formats/stm32-rtos-hal.bin",
                           "formats/stm32-rtos-hal.hex", "formats/fs-logger.srec", "formats/fs-logger.uf2",
                           "formats/rv32-plain.esp32c3.bin"};
    for (const char *file : files) {
        scanned s;
        scan_file((EVAL + file).c_str(), &s.r);
        EXPECT_EQ(s.r.ok, 0) << file;
        EXPECT_EQ(s.r.input, nullptr) << file;
        EXPECT_TRUE(s.r.code == STATUS_NOT_ELF || s.r.code == STATUS_STRIPPED) << file;
    }
}

// A malformed file: its kind, where it is wrong, status BAD_INPUT, and
// nothing of it kept.
TEST(ScanInput, MalformedFilesFailWithWhereTheyAreWrong) {
    struct row {
        std::string bytes;
        const char *message;
    } rows[] = {
        {":0400000001020304F2\n:0400040005060708FF\n:00000001FF\n",
         "That Intel HEX file is malformed - line 2: checksum mismatch."},
        {":0400000001020304F2\n", "That Intel HEX file is malformed - line 1: the file ends without an end-of-file "
                                  "record (cut short?)."},
        {"S107000001020304EE\nS1070004010203046B\nS9030000FC\n",
         "That Motorola S-record file is malformed - line 2: checksum mismatch."},
    };
    for (const row &w : rows) {
        std::vector<uint8_t> bytes(w.bytes.begin(), w.bytes.end());
        std::string path = write_temp_file("malformed.bin", bytes);
        scanned s;
        scan_file_with(path.c_str(), extended(), &s.r);
        EXPECT_EQ(s.r.ok, 0);
        EXPECT_EQ(s.r.code, STATUS_BAD_INPUT);
        EXPECT_STREQ(s.r.error, w.message);
        EXPECT_EQ(s.r.input, nullptr);
        EXPECT_EQ(s.r.found, nullptr);
        EXPECT_EQ(s.r.elf.data, nullptr);
    }
    // A UF2 block whose payload is longer than a block can hold.
    std::vector<uint8_t> uf2 = eval_image_bytes("formats/fs-logger.uf2");
    ASSERT_GT(uf2.size(), 1024u);
    ElfBuilder::put32(uf2.data() + 512 + 16, 477);
    scanned s;
    scan_memory_with(uf2.data(), uf2.size(), "bad.uf2", extended(), &s.r);
    EXPECT_EQ(s.r.ok, 0);
    EXPECT_STREQ(s.r.error, "That UF2 file is malformed - block 1: payload larger than 476 bytes.");
}

// Without section headers the program headers say what is loaded; the
// other classes and byte orders read the same way.
TEST(ScanInput, StrippedElfOfEveryClassAndByteOrder) {
    std::vector<uint8_t> elf = eval_image_bytes("formats/stm32-rtos-hal.stripped.elf");
    ASSERT_FALSE(elf.empty());
    scanned with_sections;
    scan_memory_with(elf.data(), elf.size(), "a.elf", extended(), &with_sections.r);
    ASSERT_EQ(with_sections.r.ok, 1) << with_sections.r.error;
    ElfBuilder::put32(elf.data() + 32, 0);        // e_shoff
    elf[48] = elf[49] = elf[50] = elf[51] = 0;  // e_shnum, e_shstrndx
    scanned s;
    scan_memory_with(elf.data(), elf.size(), "a.elf", extended(), &s.r);
    ASSERT_EQ(s.r.ok, 1) << s.r.error;
    ASSERT_NE(s.r.input, nullptr);
    EXPECT_NE(s.r.found->subject.read_as.find("loadable segments"), std::string::npos) << s.r.found->subject.read_as;
    // The segments hold what the sections held (and the gaps between them).
    EXPECT_GE(s.r.input->bytes.size, with_sections.r.input->bytes.size / 2);
    char place[64];
    scan_input_place(with_sections.r.input, 0, place, sizeof place);
    EXPECT_STREQ(place, ".isr_vector+0x0");
    scan_input_place(s.r.input, 4, place, sizeof place);
    EXPECT_STREQ(place, "address 0x08000004");

    for (int bits : {32, 64})
        for (bool big : {false, true}) {
            ElfBuilder b(bits, big);
            b.machine = 8;
            TestSection text;
            text.type = 1;
            text.flags = 2 | 4;
            text.addr = 0x400000;
            std::string banner = std::string("mbed TLS 2.28.3") + '\0';
            text.bytes.assign(banner.begin(), banner.end());
            b.add_section(text);
            std::vector<uint8_t> image = b.build();
            scanned m;
            scan_memory_with(image.data(), image.size(), "m.elf", extended(), &m.r);
            ASSERT_EQ(m.r.ok, 1) << m.r.error;
            ASSERT_NE(m.r.input, nullptr);
            EXPECT_EQ(m.r.found->subject.read_as,
                      std::string("stripped ELF (no symbol table), ") + (bits == 64 ? "64-bit " : "32-bit ") +
                          (big ? "big-endian" : "little-endian") + ", MIPS, 1 loadable section, 16 bytes of image")
                << bits << big;
        }
}

// Sections that all name the same bytes cannot make the image larger
// than the file.
TEST(ScanInput, OverlappingSectionsAreBoundedByTheFile) {
    ElfBuilder b;
    TestSection big;
    big.type = 1;
    big.flags = 2;
    big.bytes.assign(4096, 'x');
    int first = b.add_section(big);
    std::vector<uint8_t> probe = b.build();
    uint64_t offset = 0;
    for (size_t i = 0; i + 4096 <= probe.size(); i++)
        if (probe[i] == 'x') {
            offset = i;
            break;
        }
    for (int k = 0; k < 200; k++) {
        TestSection again;
        again.type = 1;
        again.flags = 2;
        again.raw_placement = true;
        again.offset = offset;
        again.size = 4096;
        b.add_section(again);
    }
    (void)first;
    std::vector<uint8_t> image = b.build();
    scanned s;
    scan_memory_with(image.data(), image.size(), "overlap.elf", extended(), &s.r);
    EXPECT_EQ(s.r.ok, 0);
    EXPECT_EQ(s.r.code, STATUS_BAD_INPUT);
    EXPECT_NE(std::string(s.r.error).find("adds up to more than the file holds"), std::string::npos) << s.r.error;
}

// What a file is read as: by its content, or as --input-format says. A
// file whose first bytes only look like an ESP-IDF header is read as a raw
// binary when the image's checks fail, and the report says why; a forced
// kind is read as that or refused.
TEST(ScanInput, ForcedKindsAndTheFallBackToRaw) {
    // E9, 5 segments, SPI mode 1, chip id 0 (the ESP32) at bytes 12-13: an
    // ESP-IDF header by its look, whose checksum does not hold.
    std::vector<uint8_t> e9(4096, 0);
    e9[0] = 0xE9;
    e9[1] = 0x05;
    e9[2] = 0x01;
    std::vector<uint8_t> uf2_cut(700, 0);
    ElfBuilder::put32(uf2_cut.data(), 0x0A324655);
    ElfBuilder::put32(uf2_cut.data() + 4, 0x9E5D5157);
    const std::string hex_text = ":0400000001020304F2\n:00000001FF\n";
    const std::vector<uint8_t> hex(hex_text.begin(), hex_text.end());
    ElfBuilder b;
    b.add_symbols({"xTaskCreate", "vTaskDelay"});
    const std::vector<uint8_t> elf = b.build();
    struct row {
        const char *what;
        const std::vector<uint8_t> &bytes;
        int32_t format;     // 0: by content
        input_kind kind;    // when read
        const char *text;   // read as, or the refusal
    } rows[] = {
        {"e9 by content", e9, 0, INPUT_RAW,
         "raw binary, 4,096 bytes of image (load address unknown); not a valid ESP-IDF application image (offset 79: "
         "checksum mismatch)"},
        {"e9 forced raw", e9, CONTAINER_RAW + 1, INPUT_RAW, "raw binary, 4,096 bytes of image (load address unknown)"},
        {"e9 forced esp", e9, CONTAINER_ESP + 1, INPUT_RAW,
         "That ESP-IDF application image file is malformed - offset 79: checksum mismatch."},
        // Two magic numbers in every block are no accident: refused.
        {"uf2 magic, cut", uf2_cut, 0, INPUT_RAW,
         "That UF2 file is malformed - the file is not a whole number of 512-byte UF2 blocks."},
        {"hex forced raw", hex, CONTAINER_RAW + 1, INPUT_RAW, "raw binary, 32 bytes of image (load address unknown)"},
        {"hex forced srec", hex, CONTAINER_SREC + 1, INPUT_RAW,
         "That Motorola S-record file is malformed - line 1: a record must start with 'S' and its type."},
        {"hex forced elf", hex, CONTAINER_ELF + 1, INPUT_RAW, "That is not an ELF file.*"},
        {"elf forced ihex", elf, CONTAINER_IHEX + 1, INPUT_RAW,
         "That Intel HEX file is malformed - line 1: a record must start with ':'."},
        {"elf forced uf2", elf, CONTAINER_UF2 + 1, INPUT_RAW,
         "That UF2 file is malformed - the file is not a whole number of 512-byte UF2 blocks."},
        {"elf forced elf", elf, CONTAINER_ELF + 1, INPUT_ELF, ""},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.what);
        scan_options o = extended();
        o.input_format = w.format;
        for (bool in_memory : {false, true}) {
            scanned s;
            if (in_memory) {
                scan_memory_with(w.bytes.data(), w.bytes.size(), "in.bin", o, &s.r);
            } else {
                std::string path = write_temp_file("in.bin", w.bytes);
                scan_file_with(path.c_str(), o, &s.r);
            }
            if (w.bytes.size() < 52 && in_memory) continue;  // too small for the in-memory scan
            const bool refused = strncmp(w.text, "That ", 5) == 0;
            EXPECT_EQ(s.r.ok, refused ? 0 : 1) << in_memory << " " << s.r.error;
            if (refused) {
                const std::string want = w.text;
                if (want.back() == '*')
                    EXPECT_EQ(std::string(s.r.error).rfind(want.substr(0, want.size() - 1), 0), 0u) << s.r.error;
                else
                    EXPECT_STREQ(s.r.error, w.text);
                EXPECT_EQ(s.r.input, nullptr);
                continue;
            }
            if (w.kind == INPUT_ELF) {
                EXPECT_EQ(s.r.input, nullptr);
                EXPECT_EQ(s.r.syms.count, 2);
                continue;
            }
            ASSERT_NE(s.r.input, nullptr);
            EXPECT_EQ(s.r.input->kind, w.kind);
            EXPECT_EQ(scan_input_description(s.r), w.text);
        }
    }
}

// RP2350 builds start with one block of the absolute family (the
// bootloader's erratum E10): the image is read from the family with the
// most blocks, and the report says which was left out.
TEST(ScanInput, Uf2WorkaroundBlockIsLeftOutAndSaidSo) {
    std::vector<uint8_t> uf2 = eval_image_bytes("formats/fs-logger.uf2");
    ASSERT_GT(uf2.size(), 1024u);
    std::vector<uint8_t> extra(uf2.begin(), uf2.begin() + 512);
    ElfBuilder::put32(extra.data() + 8, 0x2000);
    ElfBuilder::put32(extra.data() + 12, 0x10ffff00);
    ElfBuilder::put32(extra.data() + 28, 0xe48bff57);
    memset(extra.data() + 32, 0xEF, 256);
    std::vector<uint8_t> file = extra;
    file.insert(file.end(), uf2.begin(), uf2.end());
    scanned plain, with_block;
    scan_memory_with(uf2.data(), uf2.size(), "a.uf2", extended(), &plain.r);
    scan_memory_with(file.data(), file.size(), "b.uf2", extended(), &with_block.r);
    ASSERT_EQ(plain.r.ok, 1) << plain.r.error;
    ASSERT_EQ(with_block.r.ok, 1) << with_block.r.error;
    EXPECT_EQ(with_block.r.input->image.content, plain.r.input->image.content);
    const std::string read_as = with_block.r.found->subject.read_as;
    EXPECT_EQ(read_as, plain.r.found->subject.read_as + " (1 block of family 0xe48bff57 (RP2 absolute) left out)");
    EXPECT_EQ(read_as.rfind("UF2, family 0x57755a57 (STM32F4), 1 segment, ", 0), 0u) << read_as;
}

// --extended reads 64-bit files: one whose section table lies outside the
// file is told so, not that it is not 32-bit.
TEST(ScanInput, Elf64WithItsSectionTableOutsideTheFile) {
    ElfBuilder b(64, false);
    b.add_symbols({"xTaskCreate"});
    std::vector<uint8_t> elf = b.build();
    ElfBuilder::put32(elf.data() + 40, (uint32_t)elf.size());  // e_shoff, low half: past the end
    std::string path = write_temp_file("far.elf", elf);
    for (bool in_memory : {false, true}) {
        scanned s;
        if (in_memory)
            scan_memory_with(elf.data(), elf.size(), "far.elf", extended(), &s.r);
        else
            scan_file_with(path.c_str(), extended(), &s.r);
        EXPECT_EQ(s.r.ok, 0);
        EXPECT_EQ(s.r.code, STATUS_BAD_LAYOUT);
        EXPECT_STREQ(s.r.error, "That ELF file is damaged: its section header table lies outside the file.") << in_memory;
    }
}
