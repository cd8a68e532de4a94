// The extended evidence readers and how the analysis weighs them, on small
// images that hold exactly one kind of statement each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/scan.h"
#include "elf_builder.h"
#include "elf/elf_image.h"
#include "evidence/evidence_db.h"
#include "evidence/extended.h"
#include "evidence/readers.h"
#include "evidence_support.h"

namespace {

// One symbol-table entry as the image writes it; info packs ELF binding in the high nibble and
// type in the low one, so the tests also use 0x11 (global object), 0x10 (global, no type), 0x02
// (local function) and 0x04 (local file entry), and shndx 0xFFF1 is the absolute section index
// used for file entries.
struct Sym {
    std::string name;
    uint32_t value = 0, size = 0;
    uint8_t info = 0x12;  // global function
    uint16_t shndx = 1;
};

// An image with one allocated section (index 1, at addr) holding data, a
// symbol table with syms, and the strings in extra (outside any section).
struct Image {
    ElfBuilder b;
    std::vector<uint8_t> data;
    // Base address of the data section; every address put returns is counted from here, and ARM
    // function symbols add bit 0 to it to mark Thumb code.
    uint32_t addr = 0x08000000;
    std::vector<Sym> syms;
    std::vector<std::string> strings;
    // ELF machine number, 0x28 for ARM; the i386 case sets 3 before building.
    uint16_t machine = 0x28;

    // Appends bytes to the data section; returns their address.
    uint32_t put(const std::vector<uint8_t> &bytes) {
        while (data.size() % 4) data.push_back(0);
        // Padding first keeps every returned address 4-aligned: with 5 bytes already held, three
        // zeros bring the size to 8 and the bytes land at addr + 8. The Thumb literal load in
        // thumb_ldr_literal reads its word from the 4-aligned address after the instruction, so it
        // needs this.
        uint32_t at = addr + (uint32_t)data.size();
        data.insert(data.end(), bytes.begin(), bytes.end());
        return at;
    }
    // Adds the terminating zero so readers that follow a pointer to this text find where it ends;
    // it goes through put, so the text is aligned too.
    uint32_t put_text(const std::string &s) {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.push_back(0);
        return put(v);
    }

    // Sections are added in a fixed order: the allocated data section (type 1, flag 2 for
    // allocated), then the string table (type 3), then the symbol table (type 2, 16-byte entries),
    // so the data section is index 1 that every Sym's default shndx names.
    std::vector<uint8_t> build() {
        b.machine = machine;
        for (const std::string &s : strings) b.add_string(s);
        TestSection text;
        text.type = 1;
        text.flags = 2;
        text.addr = addr;
        text.bytes = data;
        b.add_section(text);
        TestSection str;
        str.type = 3;
        // A leading zero byte makes name offset 0 the empty name, so the first real name starts at
        // offset 1.
        str.bytes.push_back(0);
        TestSection tab;
        tab.type = 2;
        tab.entsize = 16;
        // Entry 0 of an ELF symbol table is the all-zero null symbol; the listed symbols follow
        // it.
        tab.bytes.assign(16, 0);
        for (const Sym &s : syms) {
            // Elf32_Sym layout: name offset at 0, value at 4, size at 8, info at 12, the other
            // byte at 13 left zero, section index at 14.
            uint8_t e[16] = {0};
            // The name's offset is the string table's size before the name is appended, which is
            // exactly where the name is about to be written.
            ElfBuilder::put32(e, (uint32_t)str.bytes.size());
            ElfBuilder::put32(e + 4, s.value);
            ElfBuilder::put32(e + 8, s.size);
            e[12] = s.info;
            ElfBuilder::put16(e + 14, s.shndx);
            tab.bytes.insert(tab.bytes.end(), e, e + 16);
            str.bytes.insert(str.bytes.end(), s.name.begin(), s.name.end());
            str.bytes.push_back(0);
        }
        b.add_section(str);
        // Points the symbol table at the string table just added, which is the last section at
        // this moment; doing it after adding tab would make it name itself.
        tab.link = (uint32_t)b.sections.size() - 1;
        b.add_section(tab);
        return b.build();
    }
};

// Holds one scan and its extended analysis for a test's scope: the result is zeroed by calloc
// before scan_memory fills it, extended_analyse reads it, and the destructor frees in the reverse
// order.
struct Scanned {
    scan_result *r;
    ext_result x;
    explicit Scanned(const std::vector<uint8_t> &bytes) {
        r = static_cast<scan_result *>(calloc(1, sizeof(scan_result)));
        scan_memory(bytes.data(), bytes.size(), "t.elf", r);
        extended_analyse(r, &x);
    }
    ~Scanned() {
        extended_free(&x);
        scan_free(r);
        free(r);
    }
    // Linear search by rule name; the pointer is into x.findings and lives only as long as this
    // Scanned.
    const ext_finding *find(const char *name) const {
        for (const ext_finding &f : x.findings)
            if (strcmp(f.rule->name, name) == 0) return &f;
        return nullptr;
    }
};

// 0x4800 loads r0 from the literal 4 bytes on, then 0x4770 returns; the word is little-endian, so
// 0x01080300 is stored as 00 03 08 01.
std::vector<uint8_t> thumb_ldr_literal(uint32_t value) {
    // ldr r0, [pc, #0]; bx lr; .word value  (at a 4-aligned address)
    return {0x00, 0x48, 0x70, 0x47, (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
            (uint8_t)(value >> 24)};
}

}  // namespace

// Each text form speaks only for its own component, only in its own shape.
TEST(EvidenceTexts, FormsTiedToTheirComponent) {
    // Each text is checked against every component listed below, so a case both gives its own
    // component the version and gives no other one anything.
    struct Case {
        const char *text;
        const char *component;  // null: no version for anyone
        const char *version;
    } cases[] = {
        {" deflate 1.2.13 Copyright 1995-2022 Jean-loup Gailly and Mark Adler ", "zlib", "1.2.13"},
        {" inflate 1.3.1 Copyright 1995-2024 Mark Adler ", "zlib", "1.3.1"},
        {"deflate 1.2.13", nullptr, nullptr},  // without its copyright it is anyone's word
        {"mbed TLS 2.28.3", "Mbed TLS", "2.28.3"},
        {"Mbed TLS 3.5.1", "Mbed TLS", "3.5.1"},
        {"xmbed TLS 2.28.3", nullptr, nullptr},
        {"wpa_supplicant v2.10\nCopyright (c) 2003-2022", "wpa_supplicant", "2.10"},
        {"Server: lwIP/2.1.3 (http://savannah.nongnu.org/projects/lwip)", "lwIP", "2.1.3"},
        {"/src/stm32f4xx_hal_driver-1.8.3/Src/stm32f4xx_hal.c", "STM32 HAL", "1.8.3"},
        {"/src/cmsis_device_f4-2.6.9/Include/stm32f4xx.h", "CMSIS", "2.6.9"},
        {"/opt/pico-sdk-1.5.1/src/rp2_common/hardware_gpio/gpio.c", "Raspberry Pi Pico SDK", "1.5.1"},
        {"/home/ci/esp-idf-v5.1.2/components/esp_system/startup.c", "ESP-IDF", "5.1.2"},
        {"/deps/FreeRTOS-Kernel-10.5.1/tasks.c", "FreeRTOS", "10.5.1"},
        {"/deps/hostap-hostap_2_10/src/rsn_supp/wpa.c", "wpa_supplicant", "2.10"},
        {"/deps/littlefs-2.5.1/lfs.c", "LittleFS", "2.5.1"},
        {"1.2.13", nullptr, nullptr},  // a bare number belongs to nobody
        {"STM32Cube_FW_F4_V1.27.1/Drivers/CMSIS/Include/core_cm4.h", nullptr, nullptr},
    };
    // A fresh image per text, with a main function so the image has an ordinary symbol besides the
    // text.
    for (const Case &c : cases) {
        Image img;
        img.strings.push_back(c.text);
        img.syms.push_back(Sym{"main", 0x08000001, 4});
        Scanned s(img.build());
        ASSERT_EQ(s.r->ok, 1);
        for (const char *name : {"zlib", "Mbed TLS", "wpa_supplicant", "lwIP", "STM32 HAL", "CMSIS",
                                 "Raspberry Pi Pico SDK", "ESP-IDF", "FreeRTOS", "LittleFS"}) {
            // Keeps the last index whose name matches; a component missing from the database stops
            // the case at the assertion below.
            int32_t idx = -1;
            for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++)
                if (strcmp(FINGERPRINT_DB[i].name, name) == 0) idx = i;
            ASSERT_GE(idx, 0) << name;
            // The readers' verdict, before any finding is weighed.
            ev_sink sink;
            std::vector<const char *> names;
            for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) names.push_back(FINGERPRINT_DB[i].name);
            ev_sink_init(&sink, names.data(), (int32_t)names.size());
            ev_read_bytes(&s.r->elf, {}, {}, &sink);
            const ev_component_state &st = sink.comps[(size_t)idx];
            // Only the case's own component must carry the stated version without a conflict;
            // every other component, and every component for a case with a null component, must
            // carry no version.
            if (c.component && strcmp(c.component, name) == 0) {
                EXPECT_TRUE(st.has_version) << c.text;
                EXPECT_STREQ(st.first_version.version, c.version) << c.text;
                EXPECT_FALSE(st.conflict) << c.text;
            } else {
                EXPECT_FALSE(st.has_version) << c.text << " gave " << name << " " << st.first_version.version;
            }
        }
    }
}

// The text alone, with no zlib symbols: the finding must come from the version string rather than
// symbols, and the scan's match list gains exactly one entry carrying that version.
TEST(EvidenceTexts, VersionStringAloneFindsItsComponentWithItsVersion) {
    Image img;
    img.strings.push_back(" deflate 1.2.13 Copyright 1995-2022 Jean-loup Gailly and Mark Adler ");
    img.syms.push_back(Sym{"main", 0x08000001, 4});
    Scanned s(img.build());
    const ext_finding *z = s.find("zlib");
    ASSERT_NE(z, nullptr);
    EXPECT_FALSE(z->by_symbols);
    EXPECT_STREQ(z->version, "1.2.13");
    EXPECT_EQ(z->version_method, EVM_VERSION_STRING);
    EXPECT_NE(std::string(z->why).find("its version string"), std::string::npos) << z->why;
    ASSERT_EQ(s.x.match_count, 1);
    EXPECT_STREQ(s.x.matches[0].version, "1.2.13");
}

// Two texts stating 1.2.13 and 1.3.1: the version is left empty, the note names both, and the
// match carries neither a version nor a source path.
TEST(EvidenceTexts, TwoStatedVersionsGiveNoneAndANote) {
    Image img;
    img.strings.push_back(" deflate 1.2.13 Copyright 1995-2022 Jean-loup Gailly and Mark Adler ");
    img.strings.push_back(" inflate 1.3.1 Copyright 1995-2024 Mark Adler ");
    img.syms.push_back(Sym{"main", 0x08000001, 4});
    Scanned s(img.build());
    const ext_finding *z = s.find("zlib");
    ASSERT_NE(z, nullptr);
    EXPECT_STREQ(z->version, "");
    EXPECT_NE(std::string(z->note).find("1.2.13"), std::string::npos) << z->note;
    EXPECT_NE(std::string(z->note).find("1.3.1"), std::string::npos) << z->note;
    EXPECT_STREQ(s.x.matches[0].version, "");
    EXPECT_STREQ(s.x.matches[0].source_path, "");
}

// The zlib API names let the base scan match zlib with 1.2.11 from the path; the version string's
// 1.2.13 disagrees, so the extended finding drops its version while the scan's own match keeps
// 1.2.11.
TEST(EvidenceTexts, DisagreeingWithTheBuiltInSourcePathGivesNone) {
    Image img;
    img.strings.push_back("/src/zlib-1.2.11/deflate.c");
    img.strings.push_back(" deflate 1.2.13 Copyright 1995-2022 Jean-loup Gailly and Mark Adler ");
    for (const char *n : {"deflate", "inflate", "crc32", "adler32", "deflateInit_", "inflateInit_", "zlibVersion"})
        img.syms.push_back(Sym{n, 0x08000001, 4});
    Scanned s(img.build());
    ASSERT_EQ(s.r->match_count, 1);
    EXPECT_STREQ(s.r->matches[0].version, "1.2.11");  // the scan itself is untouched
    const ext_finding *z = s.find("zlib");
    ASSERT_NE(z, nullptr);
    EXPECT_STREQ(z->version, "");
    EXPECT_NE(std::string(z->note).find("two versions"), std::string::npos);
}

// Symbols and functions whose bytes hold the version, read through the
// section table.
TEST(EvidenceAnchored, DataSymbolsFunctionsAndRecords) {
    {
        // The text is placed inside the data section and named by a global object symbol (0x11)
        // whose size covers it, so the reader finds it through the symbol rather than by walking
        // bytes.
        Image img;
        uint32_t at = img.put_text(" deflate 1.2.13 Copyright 1995-2022 Jean-loup Gailly and Mark Adler ");
        img.syms.push_back(Sym{"deflate_copyright", at, 69, 0x11});
        Scanned s(img.build());
        const ext_finding *z = s.find("zlib");
        ASSERT_NE(z, nullptr);
        EXPECT_STREQ(z->version, "1.2.13");
        EXPECT_GT(z->count[EVM_DATA_SYMBOL], 0);
    }
    {
        // STM32 HAL: HAL_GetHalVersion returns __STM32F4xx_HAL_VERSION.
        Image img;
        // The returned word's bytes read 01, 08, 03 and a last byte 00 from the top down, giving
        // 1.8.3; fn | 1 marks the address as Thumb code.
        uint32_t fn = img.put(thumb_ldr_literal(0x01080300));
        img.syms.push_back(Sym{"HAL_GetHalVersion", fn | 1, 8});
        Scanned s(img.build());
        const ext_finding *h = s.find("STM32 HAL");
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(h->version, "1.8.3");
        EXPECT_EQ(h->version_method, EVM_FUNCTION);
    }
    {
        // movw r0, #0x0300; movt r0, #0x0108; bx lr
        Image img;
        // movw puts 0x0300 in the low half and movt puts 0x0108 in the high half, so r0 again
        // holds 0x01080300 and the same 1.8.3 is expected.
        uint32_t fn = img.put({0x40, 0xF2, 0x00, 0x30, 0xC0, 0xF2, 0x08, 0x10, 0x70, 0x47});
        img.syms.push_back(Sym{"HAL_GetHalVersion", fn | 1, 10});
        Scanned s(img.build());
        const ext_finding *h = s.find("STM32 HAL");
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(h->version, "1.8.3");
    }
    {
        // A release candidate is not the release: no version, no finding.
        Image img;
        // Only the last byte differs (01 instead of 00), and that alone yields no version and no
        // finding.
        uint32_t fn = img.put(thumb_ldr_literal(0x01080301));
        img.syms.push_back(Sym{"HAL_GetHalVersion", fn | 1, 8});
        Scanned s(img.build());
        EXPECT_EQ(s.find("STM32 HAL"), nullptr);
    }
    {
        // i386: sodium_version_string as "mov eax, imm32; ret".
        Image img;
        // Machine 3 is i386 and the base is 0x1000; x86 code carries no Thumb bit, so the symbol's
        // value is the plain address.
        img.machine = 3;
        img.addr = 0x1000;
        uint32_t text = img.put_text("1.0.18");
        // 0xB8 is mov eax with a 32-bit immediate and 0xC3 is ret; the immediate is the address of
        // the "1.0.18" text, so the reader must follow it into the section to find the version.
        std::vector<uint8_t> fn = {0xB8, (uint8_t)text, (uint8_t)(text >> 8), (uint8_t)(text >> 16),
                                   (uint8_t)(text >> 24), 0xC3};
        uint32_t at = img.put(fn);
        img.syms.push_back(Sym{"sodium_version_string", at, 6});
        Scanned s(img.build());
        const ext_finding *n = s.find("libsodium");
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->version, "1.0.18");
    }
    {
        // A version function whose address lies outside every section.
        Image img;
        // The symbol names the version function but its address lies outside the data section, so
        // no bytes can be read and no finding is made.
        img.syms.push_back(Sym{"HAL_GetHalVersion", 0x7FFFFFF1, 8});
        Scanned s(img.build());
        EXPECT_EQ(s.find("STM32 HAL"), nullptr);
    }
}

TEST(EvidenceAnchored, EspAppDescAndPicoBinaryInfo) {
    {
        Image img;
        // A 256-byte record: a magic word at 0, the application version at 16, the project name at
        // 48 and the framework version at 112; the finding takes the version from offset 112
        // without its leading v and shows the project name in version_text.
        std::vector<uint8_t> desc(256, 0);
        ElfBuilder::put32(desc.data(), 0xABCD5432u);
        memcpy(desc.data() + 16, "1.4.0", 5);
        memcpy(desc.data() + 48, "weather", 7);
        memcpy(desc.data() + 112, "v5.1.2", 6);
        uint32_t at = img.put(desc);
        img.syms.push_back(Sym{"esp_app_desc", at, 256, 0x11});
        Scanned s(img.build());
        const ext_finding *e = s.find("ESP-IDF");
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->version, "5.1.2");
        EXPECT_NE(std::string(e->version_text).find("weather"), std::string::npos);
    }
    {
        // A development build states no release.
        Image img;
        std::vector<uint8_t> desc(256, 0);
        ElfBuilder::put32(desc.data(), 0xABCD5432u);
        // A development description: the finding is still made from the record, but with no
        // version.
        memcpy(desc.data() + 112, "v5.2-dev-1234-gabcdef", 21);
        uint32_t at = img.put(desc);
        img.syms.push_back(Sym{"esp_app_desc", at, 256, 0x11});
        Scanned s(img.build());
        const ext_finding *e = s.find("ESP-IDF");
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->version, "");
    }
    {
        Image img;
        uint32_t sdk = img.put_text("1.5.1"), name = img.put_text("blink"), board = img.put_text("pico");
        // Writes one 12-byte entry (two 16-bit fields, an id, and the address of its text) and
        // returns where it lies; the table below is the list of entry addresses bounded by the two
        // marker symbols.
        auto entry = [&](uint32_t id, uint32_t str) {
            std::vector<uint8_t> e(12, 0);
            ElfBuilder::put16(e.data(), 6);
            ElfBuilder::put16(e.data() + 2, 0x5052);
            ElfBuilder::put32(e.data() + 4, id);
            ElfBuilder::put32(e.data() + 8, str);
            return img.put(e);
        };
        // The SDK version entry must give 1.5.1, and the program-name entry must appear in
        // version_text.
        uint32_t e1 = entry(0x5360b3ab, sdk), e2 = entry(0x02031c86, name), e3 = entry(0xb63cffbb, board);
        std::vector<uint8_t> table(12);
        ElfBuilder::put32(table.data(), e1);
        ElfBuilder::put32(table.data() + 4, e2);
        ElfBuilder::put32(table.data() + 8, e3);
        uint32_t start = img.put(table);
        img.syms.push_back(Sym{"__binary_info_start", start, 0, 0x10});
        // The end marker lies 12 bytes past the start, so the table holds exactly three entry
        // addresses.
        img.syms.push_back(Sym{"__binary_info_end", start + 12, 0, 0x10});
        Scanned s(img.build());
        const ext_finding *p = s.find("Raspberry Pi Pico SDK");
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->version, "1.5.1");
        EXPECT_NE(std::string(p->version_text).find("blink"), std::string::npos) << p->version_text;
    }
}

// Paths: a source file in the component's own folders shows it is linked;
// a bare file name never makes a finding alone.
TEST(EvidencePaths, StrongAndWeakSourcePaths) {
    // Each path is judged on its own: found is true only where a source file lies in the
    // component's own folders.
    struct Case {
        const char *path;
        const char *component;
        bool found;
    } cases[] = {
        {"Middlewares/Third_Party/LwIP/src/core/tcp.c", "lwIP", true},
        {"components/lwip/src/include/lwip/opt.h", "lwIP", false},
        {"app/cJSON.c", "cJSON", false},
        {"my_cJSON.c", "cJSON", false},
        {"src/lwip-2.1.3/src/core/pbuf.c", "lwIP", true},
        {"src/lwip-2.1.3/src/include/lwip/pbuf.h", "lwIP", false},
        // The HAL and LL drivers share their folder: a HAL file is no LL.
        {"stm32f4xx_hal_driver-1.8.3/Src/stm32f4xx_hal_uart.c", "STM32 LL drivers", false},
        {"stm32f4xx_hal_driver-1.8.3/Src/stm32f4xx_hal_uart.c", "STM32 HAL", true},
        {"stm32f4xx_hal_driver-1.8.3/Src/stm32f4xx_ll_rcc.c", "STM32 LL drivers", true},
    };
    // One image per path, with main beside it; only whether a finding exists for the named
    // component is checked.
    for (const Case &c : cases) {
        Image img;
        img.strings.push_back(c.path);
        img.syms.push_back(Sym{"main", 0x08000001, 4});
        Scanned s(img.build());
        EXPECT_EQ(s.find(c.component) != nullptr, c.found) << c.path;
    }
}

// A path begins where the path begins, not with the end of a text before
// it that has no zero byte of its own (a fixed-size array filled to the
// brim, a blank that ended a format string).
TEST(EvidencePaths, PathStartsAfterTheTextBeforeIt) {
    // bytes is what the image holds, with no zero before the path; shown is the text the
    // source-path observation must give, with the leading bytes dropped.
    const std::string path = "Middlewares/Third_Party/LwIP/src/core/tcp.c";
    struct Case {
        std::string bytes, shown;
    } cases[] = {
        {"LibsodiumDRG../" + path, "../" + path},
        {" ../" + path, "../" + path},
        {"ABC./" + path, "./" + path},
        {"../" + path, "../" + path},
        {"./" + path, "./" + path},
        {"/opt/" + path, "/opt/" + path},
        {path, path},
    };
    for (const Case &c : cases) {
        Image img;
        img.strings.push_back(c.bytes);
        img.syms.push_back(Sym{"main", 0x08000001, 4});
        Scanned s(img.build());
        const ext_finding *f = s.find("lwIP");
        ASSERT_NE(f, nullptr) << c.bytes;
        bool seen = false;
        // Every source-path observation for lwIP must show exactly the expected text, and at least
        // one must exist.
        for (const ev_observation &o : f->evidence)
            if (o.method == EVM_SOURCE_PATH) {
                EXPECT_EQ(std::string(o.text), c.shown);
                seen = true;
            }
        EXPECT_TRUE(seen) << c.bytes;
    }
}

// The real image where the fault was seen: libsodium's source path follows
// the 12 bytes of "LibsodiumDRG" without a zero between them.
TEST(EvidencePaths, SodiumSealPathHasNoBytesBeforeIt) {
    // Scans a sample file on disk with the extended option set, then analyses the result; the
    // sample must exist under the source directory or the first assertion stops here.
    scan_options o = scan_options_default();
    o.extended = 1;
    scan_result *r = static_cast<scan_result *>(calloc(1, sizeof(scan_result)));
    scan_file_with(KESTRUM_SOURCE_DIR "/samples/review/images/sodium-seal.elf", o, r);
    ASSERT_EQ(r->ok, 1) << r->error;
    ext_result x;
    extended_analyse(r, &x);
    int paths = 0;
    for (const ext_finding &f : x.findings)
        for (const ev_observation &e : f.evidence) {
            if (e.method != EVM_SOURCE_PATH) continue;
            // No source path of any component may keep the bytes that ran into it.
            EXPECT_EQ(std::string(e.text).find("DRG"), std::string::npos) << e.text;
            if (strcmp(f.rule->name, "libsodium") == 0) {
                // rfind with position 0 checks that the text starts with the given folder; the
                // exact core.c path must be seen once.
                EXPECT_EQ(std::string(e.text).rfind("../../../src/libsodium/", 0), 0u) << e.text;
                paths += strcmp(e.text, "../../../src/libsodium/sodium/core.c") == 0;
            }
        }
    EXPECT_EQ(paths, 1);
    extended_free(&x);
    scan_free(r);
    free(r);
}

// Compilation units: their names show the library, generic names only
// beside its others, and the local symbols after them count under it.
TEST(EvidenceUnits, UnitsFindAndAttribute) {
    // file makes a local file entry with the absolute section index and value 0; local makes a
    // local function at the same address as main.
    auto file = [](const char *n) { return Sym{n, 0, 0, 0x04, 0xFFF1}; };
    auto local = [](const char *n) { return Sym{n, 0x08000001, 4, 0x02}; };
    {
        Image img;
        for (const char *f : {"ecp_curves.c", "ssl_tls.c", "x509_crt.c"}) {
            img.syms.push_back(file(f));
            // Local names carry their file's name so each of the six locals is a distinct symbol.
            img.syms.push_back(local((std::string("secp384r1_helper_") + f).c_str()));
            img.syms.push_back(local((std::string("ssl_static_") + f).c_str()));
        }
        // A file entry with an empty name ends the previous unit, so the local after it is not
        // counted under Mbed TLS.
        img.syms.push_back(file(""));
        img.syms.push_back(local("hidden_made_local"));
        img.syms.push_back(Sym{"main", 0x08000001, 4});
        Scanned s(img.build());
        const ext_finding *m = s.find("Mbed TLS");
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->by_symbols);
        // 9 is three file entries plus two locals under each of the three files.
        EXPECT_EQ(m->attributed, 9u);  // three files and two locals each
        // What remains: the nameless file entry, its local and main.
        ASSERT_EQ(s.x.remaining.count, 3u);
        EXPECT_STREQ(s.x.remaining.names[1], "hidden_made_local");
    }
    {
        // Generic names alone (tasks.c, queue.c, port.c, list.c) are anyone's.
        Image img;
        // Only generic file names, each followed by a local with the same name, and no name that
        // ties them to FreeRTOS.
        for (const char *f : {"tasks.c", "queue.c", "port.c", "list.c", "timers.c", "main.c"}) {
            img.syms.push_back(file(f));
            img.syms.push_back(local("prvHelper"));
        }
        Scanned s(img.build());
        EXPECT_EQ(s.find("FreeRTOS"), nullptr);
        EXPECT_EQ(s.x.attributed, 0u);
    }
    {
        // A build system's own object names: libsodium_la-*.o, lib_a-*.o.
        Image img;
        // Object names in the libsodium_la- form, alone, are enough to find libsodium.
        for (const char *f : {"libsodium_la-core.o", "libsodium_la-utils.o", "libsodium_la-randombytes.o"})
            img.syms.push_back(file(f));
        Scanned s(img.build());
        EXPECT_NE(s.find("libsodium"), nullptr);
    }
}

// An own function that only shares a library's name, with no statement of
// the library anywhere, is no finding.
TEST(EvidenceUnits, LookalikeNamesAloneFindNothing) {
    Image img;
    img.syms.push_back(Sym{"deflate", 0x08000001, 4});
    img.syms.push_back(Sym{"HAL_GetHalVersion", 0x08000001, 4});
    img.put({0, 0, 0, 0});
    img.strings.push_back("deflate 1.2.13");
    Scanned s(img.build());
    EXPECT_EQ(s.x.match_count, 0);
}

TEST(EvidenceReaders, PlainVersionsAndGlobs) {
    struct V {
        const char *text;
        const char *want;  // null: not a version
    } versions[] = {{"1.2.13", "1.2.13"}, {"v5.1.2", "5.1.2"}, {"1", nullptr}, {"1.", nullptr},
                    {".1", nullptr},       {"1..2", nullptr},  {"v", nullptr}, {"1.2a", nullptr},
                    {"5.1-dirty", nullptr}, {"", nullptr}};
    // Accepted versions are two or more digit groups joined by single dots, with an optional
    // leading v; any other character, an empty part or a single group is rejected.
    for (const V &v : versions) {
        char out[32];
        bool ok = ev_plain_version(v.text, strlen(v.text), out);
        EXPECT_EQ(ok, v.want != nullptr) << v.text;
        if (v.want) {
            EXPECT_STREQ(out, v.want);
        }
    }
    // A star matches any run of characters, the empty one included (dcd_* matches dcd_), and the
    // pattern must cover the whole stem: stm32*xx_hal does not match stm32f4xx_hal_gpio.
    struct G {
        const char *pattern, *stem;
        bool match;
    } globs[] = {{"stm32*xx_hal", "stm32f4xx_hal", true},   {"stm32*xx_hal", "stm32f4xx_hal_gpio", false},
                 {"stm32*xx_hal_*", "stm32f4xx_hal_gpio", true}, {"stm32f*x_rcc", "stm32f10x_rcc", true},
                 {"stm32f*x_rcc", "stm32f4xx_hal_rcc", false},  {"dcd_*", "dcd_", true},
                 {"a*b*c", "abc", true},                         {"a*b*c", "acb", false},
                 {"ssl_tls13_*", "ssl_tls", false}};
    for (const G &g : globs) EXPECT_EQ(ev_glob(g.pattern, g.stem, strlen(g.stem)), g.match) << g.pattern << " " << g.stem;
}

// Hostile tables: addresses, sizes and counts the image states are never
// trusted beyond its bytes.
TEST(EvidenceReaders, HostileAnchorsStayInsideTheImage) {
    // Every anchor here points partly or wholly past the data: the record starts 4 bytes before
    // the end and claims 256, the table end is far above any section, and a size of 0xFFFFFFFF
    // starts one byte from the end; the scan must still succeed and find nothing.
    Image img;
    std::vector<uint8_t> desc(100, 0);  // too short for a record
    ElfBuilder::put32(desc.data(), 0xABCD5432u);
    uint32_t at = img.put(desc);
    img.syms.push_back(Sym{"esp_app_desc", at + 96, 256, 0x11});
    img.syms.push_back(Sym{"__binary_info_start", 0x08000000, 0, 0x10});
    img.syms.push_back(Sym{"__binary_info_end", 0xFFFFFFF0u, 0, 0x10});
    img.syms.push_back(Sym{"deflate_copyright", at + 99, 0xFFFFFFFFu, 0x11});
    img.syms.push_back(Sym{"zlibVersion", at + 98, 6});
    img.syms.push_back(Sym{"wpa_supplicant_version", at, 4, 0x11});
    Scanned s(img.build());
    EXPECT_EQ(s.r->ok, 1);
    EXPECT_EQ(s.x.match_count, 0);
}

// The walk of the bytes 64, 16 and one byte at a time, whole and in pieces,
// on bytes dense in what it looks for (separators between digits, ".c",
// ".h", the components' version texts and source folders, placed across
// every block edge): the same observations, and a sink merged from two
// walks holds what one walk over both would.
TEST(EvidenceReaders, EveryWalkWidthAndPieceObservesTheSame) {
    // Sets width 2 and returns the widest width index, which the loop below runs up to.
    const int widest = ev_walk_width(2);
    const char *texts[] = {"deflate 1.2.13 Copyright 1995-2022", "inflate 1.2.11 Copyright",
                           "mbed TLS 2.28.3",
                           "/src/lwip-2.1.3/src/core/tcp.c",
                           "Middlewares/Third_Party/FreeRTOS/Source/tasks.c",
                           "stm32f4xx_hal_driver-1.8.3/Src/stm32f4xx_hal.c",
                           "v1.2", "1_2", "x.c", "y.h", "3.c", "9.h"};
    // The alphabet holds the bytes the probes look for, so random bytes often come close to a
    // match.
    const char alphabet[] = "0123456789._ch/ vxVlwipFRTOS";
    std::vector<const char *> names;
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) names.push_back(FINGERPRINT_DB[i].name);
    uint32_t rng = 12345;
    // A fixed linear congruential generator with a fixed seed keeps every round the same from run
    // to run; the top bits are returned.
    auto next = [&rng] { return rng = rng * 1103515245u + 12345u, rng >> 8; };
    auto random_bytes = [&] {
        // 3000 to 5999 bytes, about two in three drawn from the alphabet and the rest from any
        // byte value.
        std::vector<uint8_t> bytes(3000 + next() % 3000);
        for (uint8_t &b : bytes) b = (uint8_t)(next() % 3 ? alphabet[next() % (sizeof alphabet - 1)] : next());
        for (int k = 0; k < 30; k++) {
            const char *t = texts[next() % (sizeof texts / sizeof texts[0])];
            // at stays below size minus length, so each copied text fits whole; 30 texts are
            // overlaid per image.
            size_t n = strlen(t), at = next() % (bytes.size() - n);
            memcpy(&bytes[at], t, n);
        }
        return bytes;
    };
    for (int round = 0; round < 40; round++) {
        std::vector<uint8_t> bytes = random_bytes(), other = random_bytes();
        // Raw bytes wrapped as an elf_file; ev_read_bytes walks them as bytes, so they need not
        // form an ELF image.
        elf_file img{bytes.data(), bytes.size()}, img2{other.data(), other.size()};
        // One skip range from 100 to 160, so the walk must also agree on what it passes over.
        const std::vector<uint64_t> skip_lo = {100}, skip_hi = {160};
        std::string want;
        for (int w = 0; w <= widest; w++) {
            ev_walk_width(w);
            ev_sink whole;
            ev_sink_init(&whole, names.data(), (int32_t)names.size());
            ev_read_bytes(&img, skip_lo, skip_hi, &whole);
            // Width 0's observations become the expected text for every width in this round.
            if (w == 0) want = sink_text(whole);
            EXPECT_EQ(sink_text(whole), want) << "width " << w << ", round " << round;
            // In pieces.
            ev_sink first;
            ev_sink_init(&first, names.data(), (int32_t)names.size());
            // Pieces end 1 to 700 bytes apart; each feed starts where ev_bytes_keep_from says the
            // pass still needs bytes, so probes that reach back across a piece edge get their
            // earlier bytes again.
            ev_byte_pass *p = ev_bytes_begin(&first, bytes.size(), skip_lo, skip_hi);
            uint64_t end = 0;
            while (end < bytes.size()) {
                uint64_t to = std::min<uint64_t>(bytes.size(), end + 1 + next() % 700);
                uint64_t from = ev_bytes_keep_from(p);
                ev_bytes_feed(p, bytes.data() + from, from, to - from);
                end = to;
            }
            ev_bytes_free(p);
            EXPECT_EQ(sink_text(first), want) << "width " << w << ", round " << round << ", in pieces";
            // The other bytes into a sink of their own, merged: as one sink
            // that walked both.
            ev_sink second, both;
            ev_sink_init(&second, names.data(), (int32_t)names.size());
            ev_sink_init(&both, names.data(), (int32_t)names.size());
            ev_read_bytes(&img2, skip_lo, skip_hi, &second);
            ev_read_bytes(&img, skip_lo, skip_hi, &both);
            ev_read_bytes(&img2, skip_lo, skip_hi, &both);
            // first already holds img's observations; merging second's must equal a sink that
            // walked img then img2.
            ev_sink_merge(&first, second);
            EXPECT_EQ(sink_text(first), sink_text(both)) << "width " << w << ", round " << round << ", merged";
        }
    }
    // Restores width 2 so later tests walk at the default width.
    ev_walk_width(2);
}
