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
#include "report/sha256.h"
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
