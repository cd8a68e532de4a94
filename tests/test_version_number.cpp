// The version number behind a hint, as all three version searches read it:
// each row in a heap block of exactly its size (the address sanitizer
// catches a read past the end), read from the whole image and from a window
// that starts at the byte before the hint (a read further back is caught
// there too).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "identify/version_number.h"

TEST(VersionNumber, EdgeCases) {
    const std::string ones31 = "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1";  // 31 characters
    struct Row {
        std::string bytes;
        uint64_t p;           // where the hint "zlib-" (or `before`) starts
        const char *after;    // the text that must follow, or null
        const char *version;  // "" when none is read
        uint64_t end;
    } rows[] = {
        {"zlib-1.2.13/", 0, nullptr, "1.2.13", 11},
        {"/zlib-1.2.13", 1, nullptr, "1.2.13", 12},       // up to the end of the image
        {"xzlib-1.2.13/", 1, nullptr, "", 0},             // a word before the hint
        {"_zlib-1.2.13/", 1, nullptr, "", 0},
        {"9zlib-1.2.13/", 1, nullptr, "", 0},
        {"zlib-12/", 0, nullptr, "", 0},                  // no separator
        {"zlib-V10.4.3/", 0, nullptr, "10.4.3", 12},
        {"zlib-v.1.2/", 0, nullptr, "", 0},               // "v" not before a digit
        {"zlib-v", 0, nullptr, "", 0},                    // ends after the "v"
        {"zlib-", 0, nullptr, "", 0},                     // ends after the hint
        {"zlib-2_1_3 ", 0, nullptr, "2.1.3", 10},         // "_" is written "."
        {"zlib-1..2/", 0, nullptr, "", 0},                // a separator needs a digit on both sides
        {"zlib-1.2a", 0, nullptr, "", 0},                 // a letter, digit or "." right after
        {"zlib-1.2.", 0, nullptr, "", 0},
        {"zlib-1.2_x", 0, nullptr, "1.2", 8},             // a "_" without a digit after ends it
        {"zlib-1.2_", 0, nullptr, "1.2", 8},
        {"zlib-" + ones31 + "/", 0, nullptr, ones31.c_str(), 36},  // 31 characters at most
        {"zlib-" + ones31 + ".1/", 0, nullptr, "", 0},
        {"zlib-" + ones31 + "1", 0, nullptr, "", 0},
        {"zlib-1.2.13 Copyright", 0, " Copyright", "1.2.13", 11},
        {"zlib-1.2.13 Copyrigh", 0, " Copyright", "", 0},  // the text after runs past the end
        {"zlib-1.2.13 copyright", 0, " Copyright", "", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes + " at " + std::to_string(row.p));
        const size_t n = row.bytes.size();
        uint8_t *heap = (uint8_t *)malloc(n);
        memcpy(heap, row.bytes.data(), n);
        const uint64_t from = row.p > 0 ? row.p - 1 : 0;
        const byte_window windows[] = {{heap, 0, n}, {heap + from, from, n}};
        for (const byte_window &w : windows) {
            char v[32];
            uint64_t end = 0;
            const bool read = version_after_hint(w, row.p, 5, row.after, v, &end);
            EXPECT_EQ(read, row.version[0] != '\0');
            if (read) {
                EXPECT_STREQ(v, row.version);
                EXPECT_EQ(end, row.end);
            }
            EXPECT_EQ(version_after_hint(w, row.p, 5, row.after, v, nullptr), read);
        }
        free(heap);
    }
}
