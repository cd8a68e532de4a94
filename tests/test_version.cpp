// Version recovery from versioned directory names in the image bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "identify/version.h"

using namespace std::string_literals;

namespace {

// An image holding exactly these bytes in a heap block of exactly that size,
// so that a read past the end is caught by the address sanitizer.
struct Image {
    elf_file f{};
    explicit Image(const std::string &bytes) {
        f.size = bytes.size();
        f.data = (uint8_t *)malloc(bytes.size() ? bytes.size() : 1);
        if (!bytes.empty()) memcpy(f.data, bytes.data(), bytes.size());
    }
    ~Image() { free(f.data); }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
};

const fingerprint_rule *rule_named(const char *name) {
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++)
        if (strcmp(FINGERPRINT_DB[i].name, name) == 0) return &FINGERPRINT_DB[i];
    return nullptr;
}

struct Probe {
    int32_t found;
    std::string version, source;
};

Probe probe_hints(const std::string &bytes, std::vector<const char *> hints) {
    Image img(bytes);
    char version[32], source[160];
    memset(version, 'x', sizeof version);
    memset(source, 'x', sizeof source);
    int32_t r = version_probe(&img.f, hints.data(), (int32_t)hints.size(), version, source);
    return {r, version, source};
}

Probe probe_rule(const std::string &bytes, const char *rule) {
    const fingerprint_rule *r = rule_named(rule);
    return probe_hints(bytes, std::vector<const char *>(r->version_hints, r->version_hints + r->n_version_hints));
}

using ResolveFn = void (*)(const elf_file *, component_match *, int32_t);

// Resolves one match of `rule` over `bytes` with the given implementation.
Probe resolve_rule(ResolveFn fn, const std::string &bytes, const char *rule) {
    Image img(bytes);
    component_match m{};
    m.rule = rule_named(rule);
    fn(&img.f, &m, 1);
    return {m.version[0] != 0, m.version, m.source_path};
}

struct Row {
    const char *rule;
    std::string image;
    const char *version;  // "" when none is expected
    const char *source;   // nullptr: not checked
};

const std::string kLongDigits = "1.234567890123456789012345678901";  // 32 characters
const std::string kV31 = kLongDigits.substr(0, 31);

const Row kRows[] = {
    {"FreeRTOS", "\0/home/ci/FreeRTOS-Kernel-V10.4.3/tasks.c\0"s, "10.4.3",
     "/home/ci/FreeRTOS-Kernel-V10.4.3/tasks.c"},
    {"lwIP", "\0/x/lwip-STABLE-2_1_3_RELEASE/src/core/init.c\0"s, "2.1.3",
     "/x/lwip-STABLE-2_1_3_RELEASE/src/core/init.c"},
    {"Mbed TLS", "\0/src/mbedtls-mbedtls-3.5.1/library/ssl.c\0"s, "3.5.1", nullptr},
    {"Mbed TLS", "\0mbed TLS 2.28.0\0"s, "2.28.0", "mbed TLS 2.28.0"},
    {"ESP-IDF", "\0/opt/esp-idf-v5.1.2/components\0"s, "5.1.2", nullptr},
    {"zlib", "\0zlib-v1.2.13\0"s, "1.2.13", nullptr},
    {"zlib", "\0zlib-V1.2.13\0"s, "1.2.13", nullptr},
    {"zlib", "\0zlib-vv1.2.13\0"s, "", nullptr},
    {"FreeRTOS", "\0FreeRTOSv202212.00\0"s, "202212.00", "FreeRTOSv202212.00"},
    {"zlib", "\0zlib-1\0"s, "", nullptr},
    {"FreeRTOS", "\0FreeRTOSv10\0"s, "", nullptr},
    {"zlib", "\0zlib-1.3.1a\0"s, "", nullptr},
    {"cJSON", "\0cJSON-1.7.15.tar\0"s, "", nullptr},
    {"zlib", "\0xzlib-1.2.3\0"s, "", nullptr},
    {"zlib", "\0my_zlib-1.2.3\0"s, "", nullptr},
    {"zlib", "\0a9zlib-1.2.3\0"s, "", nullptr},
    {"zlib", "\0/zlib-1.2.3/\0"s, "1.2.3", "/zlib-1.2.3/"},
    {"zlib", "\0-zlib-1.2.3 \0"s, "1.2.3", "-zlib-1.2.3 "},
    {"zlib", "\0\xC3zlib-1.2.3\0"s, "1.2.3", "zlib-1.2.3"},  // high bytes are no letters
    {"zlib", "zlib-1.2.3/"s, "1.2.3", "zlib-1.2.3/"},         // hint at the first byte
    {"zlib", "\0zlib-"s, "", nullptr},                       // hint ends the image
    {"zlib", "\0zlib-v"s, "", nullptr},
    {"zlib", "\0zlib-1.2.3"s, "1.2.3", "zlib-1.2.3"},         // version ends the image
    {"zlib", "\0zlib-1.2."s, "", nullptr},                   // "." at the last byte
    {"zlib", "\0zlib-1.2_"s, "1.2", nullptr},
    {"zlib", "\0zlib-1..2\0"s, "", nullptr},
    {"zlib", "\0zlib-1.2-rc1\0"s, "1.2", nullptr},
    {"zlib", "\0zlib-.1.2\0"s, "", nullptr},
    {"zlib", "\0zlib-1_2_3_4\0"s, "1.2.3.4", nullptr},
    {"FatFs", "\0/lib/ff15/ff1.2/x\0"s, "1.2", nullptr},      // "ff15" has no separator
    {"FatFs", "\0diff1.2.3 offset buffer\0"s, "", nullptr},  // "ff" inside words
    {"FatFs", "\0fatfs-0.15\0"s, "0.15", nullptr},
    {"nanopb", "\0nanopb-0.4.7\0x\0nanopb-0.4.8\0"s, "", ""},
    {"nanopb", "\0first nanopb-0.4.7\0second nanopb-0.4.7 again\0"s, "0.4.7", "first nanopb-0.4.7"},
    // Occurrences overlap: "zlib-zlib-1.2" holds the hint twice; the first is
    // followed by "z" and rejected, the second is left-bounded by "-".
    {"zlib", "\0zlib-zlib-1.2\0"s, "1.2", "zlib-zlib-1.2"},
    // A version is taken from the image even when it lies in binary data.
    {"zlib", "\x01\x02zlib-1.2.3\x7f\x80"s, "1.2.3", "zlib-1.2.3"},
    // 31 characters fit; the byte after the 31st decides.
    {"zlib", "\0zlib-"s + kLongDigits.substr(0, 31) + "/\0", kV31.c_str(), nullptr},
    {"zlib", "\0zlib-"s + kLongDigits + "/\0", "", nullptr},
    {"zlib", "\0zlib-"s + kLongDigits.substr(0, 31) + "_5\0", kV31.c_str(), nullptr},
    {"zlib", "\0zlib-"s + kLongDigits.substr(0, 31) + ".5\0", "", nullptr},
    {"zlib", "\0zlib-"s + kLongDigits.substr(0, 31) + "-5\0", kV31.c_str(), nullptr},
    {"zlib", ""s, "", nullptr},
    {"zlib", "zlib"s, "", nullptr},
    // Hints in order: "FreeRTOS-Kernel-" yields first, so its place gives the
    // context even though "FreeRTOSv" occurs earlier in the image.
    {"FreeRTOS", "\0A FreeRTOSv10.4.3\0B /FreeRTOS-Kernel-10.4.3/x\0"s, "10.4.3", "B /FreeRTOS-Kernel-10.4.3/x"},
    // Different versions under different hints of one rule conflict.
    {"FreeRTOS", "\0FreeRTOS-Kernel-10.4.3\0FreeRTOSv10.5.0\0"s, "", ""},
    {"STM32 HAL", "\0STM32Cube_FW_F4_V1.27.1\0"s, "", nullptr},  // "F" is no digit
    {"STM32 HAL", "\0Drivers/stm32f4xx-hal-driver-1.8.1/Src\0"s, "1.8.1", nullptr},
    {"MAVLink", "\0c_library_v2.0/x\0"s, "2.0", nullptr},
};

class Recovery : public ::testing::TestWithParam<ResolveFn> {};

INSTANTIATE_TEST_SUITE_P(Impl, Recovery,
                         ::testing::Values(&fingerprint_resolve_versions,
                                           &fingerprint_resolve_versions_reference),
                         [](const ::testing::TestParamInfo<ResolveFn> &i) {
                             return std::string(i.index == 0 ? "Production" : "Reference");
                         });

}  // namespace

TEST(VersionProbe, Examples) {
    for (const Row &row : kRows) {
        SCOPED_TRACE(std::string(row.rule) + ": " + row.image.substr(0, 60));
        Probe p = probe_rule(row.image, row.rule);
        EXPECT_EQ(p.version, row.version);
        EXPECT_EQ(p.found, row.version[0] != 0);
        if (!p.found) { EXPECT_EQ(p.source, ""); }
        if (row.source) { EXPECT_EQ(p.source, row.source); }
    }
}

TEST_P(Recovery, Examples) {
    for (const Row &row : kRows) {
        SCOPED_TRACE(std::string(row.rule) + ": " + row.image.substr(0, 60));
        Probe p = resolve_rule(GetParam(), row.image, row.rule);
        EXPECT_EQ(p.version, row.version);
        if (!p.found) { EXPECT_EQ(p.source, ""); }
        if (row.source) { EXPECT_EQ(p.source, row.source); }
    }
}

// Each hint alone reads the same text where the spelled-out examples say so.
TEST(VersionProbe, SingleHints) {
    struct Row {
        std::string image;
        const char *hint, *version;
    };
    const Row rows[] = {
        {"\0/FreeRTOS-Kernel-V10.4.3/tasks.c\0"s, "FreeRTOS-Kernel-", "10.4.3"},
        {"\0/FreeRTOS-Kernel-V10.4.3/tasks.c\0"s, "FreeRTOS-Kernel-V", "10.4.3"},
        {"\0/lwip-STABLE-2_1_3_RELEASE/x\0"s, "lwip-", ""},
        {"\0mbedtls-mbedtls-3.5.1\0"s, "mbedtls-", "3.5.1"},
        {"\0esp-idf-v5.1.2\0"s, "esp-idf-", "5.1.2"},
        {"\0esp-idf-v5.1.2\0"s, "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.hint);
        EXPECT_EQ(probe_hints(row.image, {row.hint}).version, row.version);
    }
    EXPECT_EQ(probe_hints("zlib-1.2", {}).found, 0);
}

TEST(VersionProbe, ContextLimits) {
    const std::string before150(150, 'a');
    // 150 printable bytes before the hint: the text starts 100 bytes before it.
    Probe p = probe_rule("\0"s + before150 + "/zlib-1.2.3\0"s, "zlib");
    EXPECT_EQ(p.version, "1.2.3");
    EXPECT_EQ(p.source, before150.substr(51) + "/zlib-1.2.3");
    // Exactly 100 printable bytes before the hint, from the image's start: all kept.
    p = probe_rule(std::string(99, 'b') + "/zlib-1.2.3\0"s, "zlib");
    EXPECT_EQ(p.source, std::string(99, 'b') + "/zlib-1.2.3");
    // A printable run longer than the limits: 159 bytes, the beginning kept.
    const std::string after(300, 'c');
    p = probe_rule(std::string(300, 'd') + "/zlib-1.2.3/" + after, "zlib");
    EXPECT_EQ(p.version, "1.2.3");
    ASSERT_EQ(p.source.size(), 159u);
    EXPECT_EQ(p.source, std::string(99, 'd') + "/zlib-1.2.3/" + std::string(48, 'c'));
    // Forward the text ends 100 bytes after the hint's first byte.
    p = probe_rule("\0zlib-1.2.3/"s + after, "zlib");
    EXPECT_EQ(p.source, "zlib-1.2.3/" + std::string(89, 'c'));
    // The context stops at the image's ends.
    p = probe_rule("zlib-1.2.3", "zlib");
    EXPECT_EQ(p.source, "zlib-1.2.3");
}

TEST_P(Recovery, RulesWithoutHintsAndSharedHints) {
    Image img("\0/Drivers/stm32f4xx-hal-driver-1.8.1/Src/x.c\0/SEGGER_RTT_V7.22/zlib-1.2.3\0"s);
    component_match ms[4]{};
    ms[0].rule = rule_named("STM32 HAL");
    ms[1].rule = rule_named("STM32 LL drivers");
    ms[2].rule = rule_named("SEGGER RTT");
    ms[3].rule = rule_named("zlib");
    strcpy(ms[2].version, "keep");
    GetParam()(&img.f, ms, 4);
    EXPECT_STREQ(ms[0].version, "1.8.1");
    EXPECT_STREQ(ms[1].version, "1.8.1");
    EXPECT_STREQ(ms[0].source_path, "/Drivers/stm32f4xx-hal-driver-1.8.1/Src/x.c");
    EXPECT_STREQ(ms[1].source_path, ms[0].source_path);
    EXPECT_STREQ(ms[2].version, "keep");  // never probed
    EXPECT_STREQ(ms[3].version, "1.2.3");

    // No image: hinted matches end without a version, the others untouched.
    strcpy(ms[0].version, "stale");
    strcpy(ms[0].source_path, "stale");
    GetParam()(nullptr, ms, 4);
    EXPECT_STREQ(ms[0].version, "");
    EXPECT_STREQ(ms[0].source_path, "");
    EXPECT_STREQ(ms[2].version, "keep");

    // A count below 1 does nothing.
    component_match one{};
    one.rule = rule_named("zlib");
    GetParam()(&img.f, &one, 0);
    GetParam()(&img.f, &one, -5);
    EXPECT_STREQ(one.version, "");
}
