// The characteristic strings on the evaluation images: the loadable bytes
// of each image (as its .bin/.hex/.srec/.uf2 copy holds them) give only
// components the image contains, and the libraries whose strings survive
// are found; an application's messages that name libraries find nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "identify/library_strings.h"
#include "input/container.h"
#include "eval_images.h"

namespace {

std::vector<uint8_t> load(const std::string &rel) { return eval_image_bytes(rel); }

std::set<std::string> found_in(const std::vector<uint8_t> &bytes) {
    std::set<std::string> s;
    for (const auto &m : library_strings_scan(bytes.data(), bytes.size())) s.insert(LIBRARY_STRINGS[m.rule].component);
    return s;
}

std::set<std::string> found_in_copy(const std::string &rel) {
    std::vector<uint8_t> file = load(rel);
    EXPECT_FALSE(file.empty()) << rel;
    loaded_image img;
    status st = container_read(container_detect(file.data(), file.size()), file.data(), file.size(),
                               CONTAINER_MAX_IMAGE, &img);
    EXPECT_TRUE(st.ok()) << rel << ": " << st.message;
    return found_in(img.content);
}

}  // namespace

TEST(LibraryStrings, FindOnlyWhatTheImagesContain) {
    struct Case {
        const char *file;
        std::set<std::string> expected;   // found from the strings alone
    };
    // Each copy holds what its image holds (samples/eval/ground-truth.json);
    // the others' strings did not survive (no asserts, no messages).
    const Case cases[] = {
        {"formats/stm32-rtos-hal.hex", {"FreeRTOS"}},
        {"formats/stm32-rtos-hal.bin", {"FreeRTOS"}},
        {"formats/net-tls-lto.hex", {"lwIP", "Mbed TLS"}},
        {"formats/fs-logger.srec", {"LittleFS", "nanopb"}},
        {"formats/fs-logger.uf2", {"LittleFS", "nanopb"}},
        {"formats/crypto-link.srec", {"zlib", "Mbed TLS"}},
        {"formats/crypto-link.bin", {"zlib", "Mbed TLS"}},
        {"formats/rv32-plain.bin", {}},
        {"formats/rv32-plain.esp32c3.bin", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(found_in_copy(c.file), c.expected) << c.file;

    // Whole files, sections and debug information included.
    EXPECT_EQ(found_in(load("i386-gateway.elf")), (std::set<std::string>{"zlib"}));
    EXPECT_EQ(found_in(load("formats/i386-gateway.stripped.elf")), (std::set<std::string>{"zlib"}));
    EXPECT_EQ(found_in(load("mips-config-agent.elf")), (std::set<std::string>{"zlib", "Mbed TLS"}));
    EXPECT_EQ(found_in(load("arm64-config-agent.elf")), (std::set<std::string>{"zlib"}));
    EXPECT_EQ(found_in(load("rv32-plain.elf")), (std::set<std::string>{}));
}

TEST(LibraryStrings, OneMessageOfTheApplicationFindsNothing) {
    // Every string of the table, each alone as the application might
    // print it inside its own message, and the banners with words after
    // them: none reaches a threshold.
    for (int32_t r = 0; r < LIBRARY_STRINGS_COUNT; r++) {
        for (int32_t k = 0; k < LIBRARY_STRINGS[r].count; k++) {
            std::string msg = std::string("app: ") + LIBRARY_STRINGS[r].strings[k].text + " seen";
            std::vector<uint8_t> image(msg.begin(), msg.end());
            image.push_back(0);
            EXPECT_TRUE(found_in(image).empty()) << msg;
        }
    }
    std::string banner = std::string("\0mbed TLS 2.28.3 is not linked here\0", 36);
    EXPECT_TRUE(found_in(std::vector<uint8_t>(banner.begin(), banner.end())).empty());
    // Each library's own strings, whole, find it.
    std::string z = std::string("\0need dictionary\0stream end\0incompatible version\0", 49) +
                    " deflate 1.3.1 Copyright 1995-2024 Jean-loup Gailly and Mark Adler " + std::string(1, '\0');
    EXPECT_EQ(found_in(std::vector<uint8_t>(z.begin(), z.end())), (std::set<std::string>{"zlib"}));
}
