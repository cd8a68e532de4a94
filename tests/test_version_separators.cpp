// Version recovery walks the image for separators ("." or "_" between two
// digits) and tries the hints only within reach of one, 16 or 64 bytes at a
// time where the CPU allows. These cases sit on the edges of that walk: the
// longest run of digits a separator may follow, versions across block
// boundaries, at the very start and end of the image, and long images of
// code-like bytes with paths in them. Each is compared with the plain
// definition (one probe per hint).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "identify/version.h"

namespace {

struct Image {
    elf_file f{};
    explicit Image(const std::string &bytes) {
        f.size = bytes.size();
        f.data = (uint8_t *)malloc(bytes.size() + 1);
        memcpy(f.data, bytes.data(), bytes.size());
        f.data[bytes.size()] = 0;
    }
    ~Image() { free(f.data); }
};

// Every rule of the database as a match, as when an image has them all.
std::vector<component_match> all_matches() {
    std::vector<component_match> ms((size_t)FINGERPRINT_DB_COUNT);
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) {
        memset(&ms[(size_t)i], 0, sizeof ms[(size_t)i]);
        ms[(size_t)i].rule = &FINGERPRINT_DB[i];
    }
    return ms;
}

const component_match &by_name(const std::vector<component_match> &ms, const char *name) {
    for (const auto &m : ms)
        if (strcmp(m.rule->name, name) == 0) return m;
    return ms[0];
}

// Both implementations on the same image, the one-walk recovery at every
// step width this build and CPU offer; returns its matches at the widest.
std::vector<component_match> both(const std::string &bytes) {
    Image img(bytes);
    std::vector<component_match> b = all_matches();
    fingerprint_resolve_versions_reference(&img.f, b.data(), (int32_t)b.size());
    const int widest = version_walk_width(2);
    std::vector<component_match> a;
    for (int w = 0; w <= widest; w++) {
        EXPECT_EQ(version_walk_width(w), w);
        a = all_matches();
        fingerprint_resolve_versions(&img.f, a.data(), (int32_t)a.size());
        for (size_t i = 0; i < a.size(); i++) {
            EXPECT_STREQ(a[i].version, b[i].version) << a[i].rule->name << ", width " << w;
            EXPECT_STREQ(a[i].source_path, b[i].source_path) << a[i].rule->name << ", width " << w;
        }
    }
    version_walk_width(2);
    return a;
}

}  // namespace

// A version holds 31 characters and needs a separator among them, so the
// walk looks at most 30 bytes back from a separator.
TEST(VersionSeparators, DigitRunsUpToTheLimitAtEveryAlignment) {
    for (int digits = 1; digits <= 34; digits++) {
        for (int shift = 0; shift < 64; shift++) {
            for (const char *v : {"", "v", "V"}) {
                SCOPED_TRACE("digits " + std::to_string(digits) + ", shift " + std::to_string(shift) + ", '" + v + "'");
                std::string run(digits, '0');
                for (int i = 0; i < digits; i++) run[i] = (char)('1' + i % 9);
                std::string bytes = std::string(shift, '\0') + "/src/zlib-" + v + run + ".7/inflate.c";
                auto ms = both(bytes);
                const char *got = by_name(ms, "zlib").version;
                if (digits <= 29)
                    EXPECT_EQ(std::string(got), run + ".7");
                else  // cut at 31 characters before the "7" (a digit follows) or before the separator
                    EXPECT_STREQ(got, "");
                if (HasFailure()) return;
            }
        }
    }
}

TEST(VersionSeparators, VersionsAtTheEdgesOfTheImage) {
    const char *const cases[] = {
        "zlib-1.2.3",             // hint at the first byte, version to the last
        "zlib-1.2.",              // ends in a separator with nothing after it
        "zlib-1_2",               // underscore separator at the end
        "xx/zlib-v1.2",           // "v" and a version to the last byte
        "zlib-1.2.3/zlib-1.2.4",  // two versions: none
        ".1.2zlib-9.9",           // separators before any hint
        "1.2",                    // a separator and no hint
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        both(c);
    }
    // The same version twice, across a NUL: accepted.
    EXPECT_EQ(std::string(by_name(both(std::string("zlib-1.2.3\0zlib-1.2.3", 21)), "zlib").version), "1.2.3");
    EXPECT_EQ(std::string(by_name(both("zlib-1.2.3"), "zlib").version), "1.2.3");
    EXPECT_EQ(std::string(by_name(both("zlib-1.2.3/zlib-1.2.4"), "zlib").version), "");
}

// Long images of code-like bytes with source paths and version-like numbers
// scattered over them, so that separators fall at every offset of the
// walk's blocks and windows of neighbouring separators overlap.
TEST(VersionSeparators, LongCodeLikeImagesAgree) {
    static const char *const paths[] = {
        "/fw/FreeRTOS-Kernel-V10.4.3/tasks.c", "/fw/lwip-STABLE-2_1_3_RELEASE/src/core/init.c",
        "/fw/mbedtls-mbedtls-3.5.1/library/ssl.c", "/fw/nanopb-0.4.7/pb.h", "/fw/nanopb-0.4.8/pb.h",
        "/fw/esp-idf-v5.1.2/components/x.c", "zlib-1.2.13", "zlib-1.3.1a", "cJSON-1.7.15.tar",
        "/fw/STM32F4xx_DSP_StdPeriph_Lib_V1.8.0/misc.c", "FreeRTOSv202212.00", "fatfs-0.15", "ff15.1",
        "littlefs-2.5.1", "1.2.3.4.5.6.7.8.9.1.2.3.4.5.6.7.8", "v1.2", "_1_2_3_", "12345678901234567890.1",
    };
    std::mt19937 rng(20261213);
    int found = 0;
    for (int iter = 0; iter < 300; iter++) {
        std::string bytes;
        size_t target = 200 + rng() % 3000;
        while (bytes.size() < target) {
            unsigned k = rng() % 10;
            if (k == 0) {
                bytes += paths[rng() % (sizeof paths / sizeof paths[0])];
                bytes += rng() % 2 ? '\0' : '/';
            } else if (k == 1) {
                bytes += std::to_string(rng() % 1000) + (rng() % 2 ? "." : "_") + std::to_string(rng() % 100);
            } else {
                for (int i = 0; i < 16; i++) bytes += (char)(rng() % 4 ? rng() % 256 : "0123456789._vV"[rng() % 14]);
            }
        }
        auto ms = both(bytes);
        for (const auto &m : ms) found += m.version[0] != 0;
        if (HasFailure()) {
            ADD_FAILURE() << "iteration " << iter;
            return;
        }
    }
    EXPECT_GT(found, 300);  // the images really carry versions
}
