// The symbol list is allocated in one step for the entries of the tables,
// and large buffers come from a separate allocator: the list, its capacity
// and the image's sentinel must be exactly what growing one name at a time
// gives, also when many entries have no usable name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf/elf_parser.h"
#include "elf_builder.h"

namespace {

// Capacity after appending n names one at a time: 1024, then doubling.
uint64_t doubling_cap(uint64_t n) {
    if (n == 0) return 0;
    uint64_t cap = 1024;
    while (cap < n) cap *= 2;
    return cap;
}

struct table_spec {
    uint32_t type;       // 2 SYMTAB, 11 DYNSYM
    int named;           // entries with a usable name
    int holes_every;     // every k-th entry gets st_name 0 or one past the table (0: none)
};

struct built {
    std::vector<uint8_t> bytes;
    std::vector<std::string> expected;
};

// Tables in header order; holes alternate between a zero st_name and one
// equal to the string table's size, both of which the walk passes over.
built build(const std::vector<table_spec> &tables) {
    ElfBuilder b;
    built out;
    std::vector<std::pair<int, table_spec>> made;
    for (size_t t = 0; t < tables.size(); t++) {
        std::vector<std::string> names;
        for (int i = 0; i < tables[t].named; i++) names.push_back("t" + std::to_string(t) + "_sym" + std::to_string(i));
        out.expected.insert(out.expected.end(), names.begin(), names.end());
        int idx = b.add_symbols(names, tables[t].type);
        made.push_back({idx, tables[t]});
    }
    for (auto &m : made) {
        if (m.second.holes_every == 0) continue;
        TestSection &sym = b.sections[m.first];
        const uint32_t str_size = (uint32_t)b.sections[sym.link].bytes.size();
        std::vector<uint8_t> grown(sym.bytes.begin(), sym.bytes.begin() + 16);
        int hole = 0;
        for (size_t e = 1; e * 16 < sym.bytes.size(); e++) {
            if (e % (size_t)m.second.holes_every == 0) {
                uint8_t h[16] = {0};
                ElfBuilder::put32(h, hole++ % 2 ? str_size : 0);
                grown.insert(grown.end(), h, h + 16);
            }
            grown.insert(grown.end(), sym.bytes.begin() + 16 * e, sym.bytes.begin() + 16 * (e + 1));
        }
        sym.bytes = grown;
    }
    out.bytes = b.build();
    return out;
}

struct Image {
    elf_file f{};
    explicit Image(const std::vector<uint8_t> &bytes) {
        f.data = elf_alloc_image(bytes.size());
        f.size = bytes.size();
        memcpy(f.data, bytes.data(), bytes.size());
    }
    ~Image() { elf_free(&f); }
};

}  // namespace

TEST(ElfExtractSizing, ListAndCapacityMatchOneAtATimeGrowth) {
    struct Case {
        const char *what;
        std::vector<table_spec> tables;
    };
    const Case cases[] = {
        {"one name", {{2, 1, 0}}},
        {"1023 names and holes", {{2, 1023, 5}}},
        {"exactly 1024 names, more entries than that", {{2, 1024, 7}}},
        {"1025 names", {{2, 1025, 3}}},
        {"SYMTAB then DYNSYM, 2049 names", {{2, 1500, 4}, {11, 549, 2}}},
        {"DYNSYM then SYMTAB", {{11, 700, 0}, {2, 400, 9}}},
        {"three tables, 4097 names", {{2, 2048, 11}, {11, 2048, 0}, {2, 1, 1}}},
        {"only holes next to names", {{2, 10, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        built b = build(c.tables);
        Image img(b.bytes);
        symtab st{};
        elf_extract_symbols(&img.f, &st);
        ASSERT_EQ(st.count, b.expected.size());
        EXPECT_EQ(st.cap, doubling_cap(b.expected.size()));
        for (size_t i = 0; i < b.expected.size(); i++) {
            ASSERT_EQ(std::string(st.names[i]), b.expected[i]) << "entry " << i;
        }
        symtab_free(&st);
    }
}

TEST(ElfExtractSizing, ImageWithoutNamesKeepsNoList) {
    built b = build({{2, 0, 0}});
    Image img(b.bytes);
    symtab st{};
    elf_extract_symbols(&img.f, &st);
    EXPECT_EQ(st.count, 0u);
    EXPECT_EQ(st.cap, 0u);
    EXPECT_EQ(st.names, nullptr);
}

// Big enough that the image and the name array take the large-buffer path.
TEST(ElfExtractSizing, LargeImageLoadedFromFile) {
    built b = build({{2, 150000, 13}, {11, 20000, 0}});
    ASSERT_GT(b.bytes.size(), 2u << 20);
    std::string path = write_temp_file("large-extract.elf", b.bytes);
    elf_file f{};
    ASSERT_EQ(elf_load(path.c_str(), &f), 0);
    ASSERT_EQ(f.size, b.bytes.size());
    EXPECT_EQ(f.data[f.size], 0);
    EXPECT_EQ(memcmp(f.data, b.bytes.data(), b.bytes.size()), 0);
    symtab st{};
    elf_extract_symbols(&f, &st);
    ASSERT_EQ(st.count, 170000u);
    EXPECT_EQ(st.cap, 262144u);
    EXPECT_STREQ(st.names[0], "t0_sym0");
    EXPECT_STREQ(st.names[149999], "t0_sym149999");
    EXPECT_STREQ(st.names[169999], "t1_sym19999");
    symtab_free(&st);
    elf_free(&f);
    remove(path.c_str());
}
