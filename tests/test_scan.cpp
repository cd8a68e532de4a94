#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/scan.h"
#include "elf_builder.h"

namespace {

const char *NOT_ELF =
    "That is not an ELF file.\n\nChoose the unstripped .elf your toolchain produces, not the .bin or .hex you "
    "flash onto the device. The .elf is normally in your build output folder.";
const char *BITS64 =
    "That is a 64-bit ELF file.\n\nThis tool reads firmware for 32-bit microcontrollers such as STM32, ESP32 and "
    "RP2040. A 64-bit binary is a program for a desktop or server, not a device image.";
const char *BIG = "That ELF file is big-endian, which this tool does not read.";
const char *OUTSIDE = "That is not a 32-bit little-endian ELF file.";
const char *STRIPPED =
    "That firmware has been stripped - it carries no symbol table, so there is nothing to identify components "
    "by.\n\nUse the unstripped .elf from your build directory. That is the file your linker produces, before "
    "objcopy or strip.";
const char *CANNOT_OPEN = "That file could not be opened. Check the path and that you have permission to read it.";
const char *TOO_LARGE =
    "That file is larger than 512 MB. Firmware images are not normally anywhere near this size - check you "
    "picked the right file.";

struct Scan {
    std::unique_ptr<scan_result> r{new scan_result()};
    ~Scan() { scan_free(r.get()); }
    scan_result *operator->() { return r.get(); }
};

std::vector<uint8_t> freertos_image() {
    ElfBuilder b;
    b.add_string("/src/FreeRTOS-Kernel-V10.4.3/tasks.c");
    b.add_symbols({"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext", "sensor_init", "sensor_read",
                   "main"});
    return b.build();
}

// A sparse file of the given length: fast to make, reads as zeros.
std::string sparse_file(const std::string &name, off_t len) {
    std::string path = write_temp_file(name, {});
    int fd = open(path.c_str(), O_WRONLY);
    if (fd >= 0) {
        if (ftruncate(fd, len) != 0) path.clear();
        close(fd);
    }
    return path;
}

}  // namespace

TEST(ScanFile, EachCheckGivesItsMessage) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *msg;
    };
    auto hdr = ElfBuilder::bare_header();
    auto with = [&](int off, uint8_t v) { auto b = hdr; b[off] = v; return b; };
    auto short51 = hdr;
    short51.resize(51);
    auto outside = freertos_image();
    outside.pop_back();
    std::vector<Case> cases = {
        {"empty", {}, "That file is empty."},
        {"51 bytes with magic", short51, NOT_ELF},
        {"bad magic", with(0, 0x7E), NOT_ELF},
        // Only the defined values name a class or byte order; any other
        // is no ELF32 file at all.
        {"class 0", with(4, 0), OUTSIDE},
        {"class 2", with(4, 2), BITS64},
        {"class 3", with(4, 3), OUTSIDE},
        {"class 7", with(4, 7), OUTSIDE},
        {"encoding 0", with(5, 0), OUTSIDE},
        {"encoding 2", with(5, 2), BIG},
        {"encoding 3", with(5, 3), OUTSIDE},
        {"table cut short", outside, OUTSIDE},
        {"no symbols", hdr, STRIPPED},
    };
    for (const auto &c : cases) {
        std::string path = write_temp_file("case.elf", c.bytes);
        Scan s;
        scan_file(path.c_str(), s.r.get());
        EXPECT_EQ(s->ok, 0) << c.what;
        EXPECT_STREQ(s->error, c.msg) << c.what;
        EXPECT_STREQ(s->path, path.c_str()) << c.what;
        EXPECT_STREQ(s->name, "case.elf") << c.what;
        if (c.msg != STRIPPED) {
            EXPECT_EQ(s->elf.data, nullptr) << c.what;
        }
    }
}

TEST(ScanFile, PathsThatAreNotFiles) {
    Scan s;
    scan_file("/nonexistent/dir/x.elf", s.r.get());
    EXPECT_STREQ(s->error, CANNOT_OPEN);
    EXPECT_STREQ(s->name, "x.elf");
    const char *base = getenv("TMPDIR");
    scan_file(base && *base ? base : "/tmp", s.r.get());
    EXPECT_STREQ(s->error, CANNOT_OPEN);
    EXPECT_EQ(s->elf.data, nullptr);
    scan_file("/dev/zero", s.r.get());
    EXPECT_STREQ(s->error, "That file is empty.");
}

TEST(ScanFile, SizeCeilingIsInclusive) {
    // The default ceiling refuses before reading a byte, so a sparse file
    // one byte over it costs nothing; the inclusive edge is shown with a
    // small ceiling through the options instead of reading 512 MiB.
    std::string huge = sparse_file("over-default.elf", 536870913);
    ASSERT_FALSE(huge.empty());
    Scan s;
    scan_file(huge.c_str(), s.r.get());
    EXPECT_STREQ(s->error, TOO_LARGE);
    EXPECT_EQ(s->code, STATUS_TOO_LARGE);
    EXPECT_EQ(s->elf.data, nullptr);
    unlink(huge.c_str());

    scan_options small = scan_options_default();
    small.max_file_size = 1 << 20;
    std::string at = sparse_file("at-limit.elf", 1 << 20);
    std::string over = sparse_file("over-limit.elf", (1 << 20) + 1);
    scan_free(s.r.get());
    scan_file_with(over.c_str(), small, s.r.get());
    EXPECT_STREQ(s->error, "That file is larger than 1 MB. Firmware images are not normally anywhere near this size - "
                           "check you picked the right file.");
    EXPECT_EQ(s->elf.data, nullptr);
    // Exactly the ceiling is read (zeros, so it fails later, on the magic).
    scan_file_with(at.c_str(), small, s.r.get());
    EXPECT_STREQ(s->error, NOT_ELF);
    EXPECT_EQ(s->code, STATUS_NOT_ELF);
    unlink(at.c_str());
    unlink(over.c_str());
}

TEST(ScanFile, StrippedImageKeepsItsBufferAndFacts) {
    std::string path = write_temp_file("stripped.elf", ElfBuilder::bare_header(0x5E));
    Scan s;
    scan_file(path.c_str(), s.r.get());
    EXPECT_EQ(s->ok, 0);
    EXPECT_STREQ(s->error, STRIPPED);
    EXPECT_NE(s->elf.data, nullptr);
    EXPECT_EQ(s->file_size, 52u);
    EXPECT_EQ(s->machine, 0x5E);
    EXPECT_EQ(strlen(s->sha256), 64u);
    scan_free(s.r.get());
    EXPECT_EQ(s->elf.data, nullptr);
    scan_free(s.r.get());
}

TEST(ScanFile, AnalysesAWholeImage) {
    std::string path = write_temp_file("fw.elf", freertos_image());
    Scan s;
    scan_file(path.c_str(), s.r.get());
    ASSERT_EQ(s->ok, 1) << s->error;
    EXPECT_STREQ(s->error, "");
    EXPECT_EQ(s->syms.count, 6u);
    ASSERT_EQ(s->match_count, 1);
    EXPECT_STREQ(s->matches[0].rule->name, "FreeRTOS");
    EXPECT_STREQ(s->matches[0].version, "10.4.3");
    EXPECT_EQ(s->versioned_count, 1);
    EXPECT_EQ(s->machine, 0x28);
    EXPECT_EQ(s->file_size, freertos_image().size());
    // sensor_init + sensor_read unattributed and grouped; main is toolchain.
    EXPECT_EQ(s->unattributed, 2u);
    ASSERT_EQ(s->group_count, 1);
    EXPECT_STREQ(s->groups[0].name, "sensor_");
    EXPECT_EQ(s->groups[0].count, 2);
    // Entries past the counts stay zero.
    EXPECT_EQ(s->matches[1].rule, nullptr);
    EXPECT_EQ(s->groups[1].count, 0);
}

TEST(ScanMemory, DiffersFromScanFileWhereItShould) {
    auto hdr = ElfBuilder::bare_header();
    Scan s;
    scan_memory(hdr.data(), 51, nullptr, s.r.get());
    EXPECT_STREQ(s->error, "That file is too small to be firmware.");
    EXPECT_STREQ(s->path, "firmware.elf");
    EXPECT_STREQ(s->name, "firmware.elf");

    // A valid header without symbols is a successful, empty scan here.
    scan_memory(hdr.data(), hdr.size(), "dir\\img.elf", s.r.get());
    EXPECT_EQ(s->ok, 1);
    EXPECT_STREQ(s->name, "img.elf");
    EXPECT_EQ(s->syms.count, 0u);
    EXPECT_EQ(s->match_count, 0);
    EXPECT_EQ(s->group_count, 0);
    scan_free(s.r.get());

    auto bad = hdr;
    bad[5] = 2;
    testing::internal::CaptureStderr();
    scan_memory(bad.data(), bad.size(), "x", s.r.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: only little-endian ELF is supported\n");
    EXPECT_STREQ(s->error, OUTSIDE);
    EXPECT_EQ(s->elf.data, nullptr);
}

TEST(ScanMemory, BaseNames) {
    struct Case {
        std::string path, name;
    };
    std::vector<Case> cases = {
        {"C:\\fw\\build\\app.elf", "app.elf"},
        {"a/b\\c/d.elf", "d.elf"},
        {"a\\b/c\\d.elf", "d.elf"},
        {"build/", ""},
        {"plain.elf", "plain.elf"},
        {"dir/" + std::string(300, 'n'), std::string(255, 'n')},
    };
    auto hdr = ElfBuilder::bare_header();
    for (const auto &c : cases) {
        Scan s;
        scan_memory(hdr.data(), hdr.size(), c.path.c_str(), s.r.get());
        EXPECT_EQ(std::string(s->name), c.name) << c.path;
    }
    std::string longpath(2000, 'p');
    Scan s;
    scan_memory(hdr.data(), hdr.size(), longpath.c_str(), s.r.get());
    EXPECT_EQ(strlen(s->path), 1023u);
}

TEST(ScanFree, SafeOnEveryState) {
    scan_result *r = new scan_result();
    memset(r, 0, sizeof *r);
    scan_free(r);
    scan_free(r);
    EXPECT_EQ(r->elf.data, nullptr);
    EXPECT_EQ(r->syms.names, nullptr);
    delete r;
}
