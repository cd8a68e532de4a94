// Writes the builder-made seeds of the fuzz corpus: for every rule of the
// database an image that matches it and names its versioned source folder,
// one image with every rule, and the awkward shapes the reader must survive.
// Usage: fuzz_make_seeds OUT_DIR (writes OUT_DIR/scan and OUT_DIR/version,
// and the container readers' records at and past each of their limits to
// OUT_DIR/containers).
#include <cstdio>
#include <string>
#include <vector>

#include "bench/crafted.h"
#include "elf_builder.h"
#include "identify/fingerprint.h"

namespace {

std::string g_out;

void put(const std::string &dir, const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = g_out + "/" + dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        return;
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::vector<uint8_t> text(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Names that satisfy every signature of the rule (prefix signatures get as
// many distinct names as their minimum count asks for).
std::vector<std::string> names_for(const fingerprint_rule &r) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < r.n_sigs; i++) {
        const fingerprint_sig &s = r.sigs[i];
        if (s.kind == SIG_EXACT) {
            out.push_back(s.pattern);
        } else {
            int n = s.min_count > 0 ? s.min_count : 1;
            for (int k = 0; k < n; k++) out.push_back(std::string(s.pattern) + "fn" + std::to_string(k));
        }
    }
    return out;
}

// Intel HEX and S-records of any payload, their checksums right.
std::string hex_record(uint32_t offset, uint8_t type, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> rec = {(uint8_t)payload.size(), (uint8_t)(offset >> 8), (uint8_t)offset, type};
    rec.insert(rec.end(), payload.begin(), payload.end());
    uint8_t sum = 0;
    for (uint8_t b : rec) sum = (uint8_t)(sum + b);
    rec.push_back((uint8_t)-sum);
    std::string out = ":";
    char two[3];
    for (uint8_t b : rec) snprintf(two, sizeof two, "%02X", b), out += two;
    return out + "\n";
}

std::string s_record(int type, uint32_t address, const std::vector<uint8_t> &payload) {
    const int alen = type == 3 || type == 7 ? 4 : type == 2 || type == 8 ? 3 : 2;
    std::vector<uint8_t> rec = {(uint8_t)(alen + payload.size() + 1)};
    for (int k = alen - 1; k >= 0; k--) rec.push_back((uint8_t)(address >> (8 * k)));
    rec.insert(rec.end(), payload.begin(), payload.end());
    uint8_t sum = 0;
    for (uint8_t b : rec) sum = (uint8_t)(sum + b);
    rec.push_back((uint8_t)~sum);
    std::string out = "S" + std::to_string(type);
    char two[3];
    for (uint8_t b : rec) snprintf(two, sizeof two, "%02X", b), out += two;
    return out + "\n";
}

void put32(uint8_t *p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}

// One UF2 block: flags 0x2000 with a family id, else none.
std::vector<uint8_t> uf2_block(uint32_t address, uint32_t payload, uint32_t family, uint32_t n, uint32_t count) {
    std::vector<uint8_t> b(512, 0);
    const uint32_t words[8] = {0x0A324655, 0x9E5D5157, family ? 0x2000u : 0u, address, payload, n, count, family};
    for (int k = 0; k < 8; k++) put32(b.data() + 4 * k, words[k]);
    for (uint32_t k = 0; k < payload && k < 476; k++) b[32 + k] = (uint8_t)(k * 7 + n);
    put32(b.data() + 508, 0x0AB16F30);
    return b;
}

// An ESP-IDF image of n segments of 16 bytes (chip ESP32-C3), checksum right.
std::vector<uint8_t> esp_image(int segments) {
    std::vector<uint8_t> f = {0xE9, (uint8_t)segments, 2, 0x1F, 0, 0, 0, 0x42, 0xEE, 0, 0, 0, 5, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    uint8_t sum = 0xEF;
    for (int s = 0; s < segments; s++) {
        uint8_t h[8];
        put32(h, 0x3C000000u + 32u * (uint32_t)s);
        put32(h + 4, 16);
        f.insert(f.end(), h, h + 8);
        for (int k = 0; k < 16; k++) {
            f.push_back((uint8_t)(s * 16 + k));
            sum ^= (uint8_t)(s * 16 + k);
        }
    }
    while (f.size() % 16 != 15) f.push_back(0);
    f.push_back(sum);
    return f;
}

void container_seeds() {
    const std::string end = ":00000001FF\n";
    const std::vector<uint8_t> b255(255, 0x5A), b252(252, 0x33), four(4, 0x11);
    // The longest records, and one digit pair more.
    put("containers", "hex-longest.hex", text(hex_record(0x100, 0, b255) + end));
    put("containers", "hex-one-pair-longer.hex", text(":" + std::string(522, '0') + "\n" + end));
    put("containers", "srec-longest.srec", text(s_record(1, 0x100, b252) + "S9030000FC\n"));
    put("containers", "srec-one-pair-longer.srec", text("S1" + std::string(514, '0') + "\n"));
    // Addresses that run past 4 GiB, onto other bytes at 0 and onto the same.
    const std::string upper_ffff = hex_record(0, 4, {0xFF, 0xFF});
    put("containers", "hex-wrap.hex", text(upper_ffff + hex_record(0xFFF0, 0, b255) + end));
    put("containers", "hex-wrap-clash.hex",
        text(hex_record(0, 0, four) + upper_ffff + hex_record(0xFFF0, 0, b255) + end));
    put("containers", "hex-segment-wrap.hex",
        text(hex_record(0, 2, {0xF0, 0x00}) + hex_record(0xFFF8, 0, std::vector<uint8_t>(16, 7)) + end));
    put("containers", "srec-wrap.srec", text(s_record(3, 0xFFFFFFFE, four) + s_record(3, 0, four)));
    // Runs of records that follow on from each other, and one byte at
    // every other address.
    std::string run, sparse;
    for (uint32_t k = 0; k < 64; k++) {
        run += hex_record(k * 16, 0, std::vector<uint8_t>(16, (uint8_t)k));
        sparse += hex_record(k * 2, 0, {(uint8_t)k});
    }
    put("containers", "hex-run.hex", text(run + end));
    put("containers", "hex-sparse.hex", text(sparse + end));
    // UF2 payloads of 476 and 477 bytes; a block at 0xFFFFFFFF; the RP2350
    // workaround block before blocks of another family; two families.
    {
        std::vector<uint8_t> f;
        for (uint32_t n = 0; n < 4; n++) {
            auto b = uf2_block(0x10000000 + 476 * n, 476, 0xe48bff59, n, 4);
            f.insert(f.end(), b.begin(), b.end());
        }
        put("containers", "uf2-payload-476.uf2", f);
        put32(f.data() + 512 + 16, 477);
        put("containers", "uf2-payload-477.uf2", f);
    }
    {
        auto a = uf2_block(0x10, 16, 0, 0, 2), b = uf2_block(0xFFFFFFFF, 256, 0, 1, 2);
        a.insert(a.end(), b.begin(), b.end());
        put("containers", "uf2-wrap.uf2", a);
    }
    {
        std::vector<uint8_t> f = uf2_block(0x10ffff00, 256, 0xe48bff57, 0, 4);
        for (uint32_t n = 1; n < 4; n++) {
            auto b = uf2_block(0x10000000 + 256 * (n - 1), 256, n == 3 ? 0xe48bff56 : 0xe48bff59, n, 4);
            f.insert(f.end(), b.begin(), b.end());
        }
        put("containers", "uf2-families.uf2", f);
    }
    // ESP-IDF images of 16 segments (the most) and 17, and a raw binary
    // whose start only looks like a header.
    put("containers", "esp-16-segments.bin", esp_image(16));
    std::vector<uint8_t> e17 = esp_image(16);
    e17[1] = 17;
    put("containers", "esp-17-segments.bin", e17);
    std::vector<uint8_t> e9(1024, 0);
    e9[0] = 0xE9, e9[1] = 5, e9[2] = 1;
    put("containers", "e9-raw.bin", e9);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 1;
    }
    g_out = argv[1];
    ElfBuilder all;
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) {
        const fingerprint_rule &r = FINGERPRINT_DB[i];
        ElfBuilder b;
        std::string path;
        if (r.n_version_hints > 0) {
            path = std::string("/home/ci/build/components/") + r.version_hints[0] + "1.2." + std::to_string(i) +
                   "/src/lib.c";
            b.add_string(path);
            all.add_string(path);
            put("version", "rule" + std::to_string(i), text(path));
        }
        auto names = names_for(r);
        names.push_back("app_main");
        names.push_back("app_task_run");
        names.push_back("board_init.isra.0");
        b.add_symbols(names);
        all.add_symbols(names, i % 2 ? 11 : 2);
        put("scan", "rule" + std::to_string(i), b.build());
    }
    put("scan", "all-rules", all.build());
    container_seeds();

    // Reader edge shapes.
    put("scan", "bare-header", ElfBuilder::bare_header());
    {
        ElfBuilder b;
        b.add_symbols({"xTaskCreate", "dup", "dup", "", "$t", "sensor_read", "sensor_init"}, 2);
        b.add_symbols({"xTaskCreate"}, 11);
        put("scan", "symtab-dynsym", b.build());
    }
    {
        ElfBuilder b;
        int i = b.add_symbols({"self"});
        b.sections[i].link = (uint32_t)i;
        b.add_symbols({"bad"}, 2, 24);
        put("scan", "link-self-entsize24", b.build());
    }
    {
        ElfBuilder b;
        std::vector<std::string> many;
        for (int i = 0; i < 300; i++) many.push_back("grp" + std::to_string(i % 17) + "_fn" + std::to_string(i));
        b.add_symbols(many);
        put("scan", "many-groups", b.build());
    }
    // The review's tally without file entries, worked out from the scan's
    // 268 largest groups: 200 groups (all of them kept) and 300 (cut short)
    // of three names, one of each a file entry of the group's key, so that
    // every kept group loses a name and the second must be tallied again.
    for (int groups : {200, 300}) {
        ElfBuilder b;
        std::vector<std::string> names;
        for (int g = 0; g < groups; g++)
            for (const char *tail : {"a", "b", "c.c"}) names.push_back("grp" + std::to_string(g) + "_" + tail);
        const int at = b.add_symbols(names);
        std::vector<uint8_t> &entries = b.sections[(size_t)at].bytes;
        for (size_t i = 0; i < names.size(); i++)
            if (i % 3 == 2) entries[(i + 1) * 16 + 12] = 4;  // STT_FILE, local
        put("scan", "review-tally-" + std::to_string(groups) + "-groups", b.build());
    }
    {
        ElfBuilder b;
        b.add_string("\xC3\xA9<script>&\"'\x80\xFF/FreeRTOS-Kernel-V10.4.3/tasks.c");
        b.add_symbols({"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext", "<b>\xE2\x82\xAC_x",
                       "\xF0\x9F\x98\x80_y", "\"q\\_z", "\x01\x7F_ctl"});
        put("scan", "odd-bytes", b.build());
    }
    // The other classes and byte orders --extended reads, through the one
    // walk of the symbol tables: compilation units leading locals, a
    // version symbol holding a pointer of the class's width, a table one
    // byte short of another entry, one of the other class's entry size, and
    // a section above 4 GiB in the 64-bit ones.
    for (int layout = 1; layout < 4; layout++) {
        const bool wide = layout & 1, big = layout & 2;
        ElfBuilder b(wide ? 64 : 32, big);
        b.add_string("/src/zlib-1.2.13/inflate.c");
        TestSection data;
        data.type = 1;
        data.flags = 3;
        data.addr = wide ? 0x100000000ull : 0x20000000u;
        data.bytes.assign(wide ? 8 : 4, 0);
        if (wide) b.w64(data.bytes.data(), data.addr + 16); else b.w32(data.bytes.data(), (uint32_t)data.addr + 16);
        const char version[] = "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0" "wpa_supplicant v2.10";
        data.bytes.resize(16);
        data.bytes.insert(data.bytes.end(), version + 16, version + sizeof version);
        const int data_index = b.add_section(data);
        const int t = b.add_symbols({"inflate.c", "inflate_fast_local", "deflate.c", "zlibVersion", "wpa_supplicant_version",
                                     "inflateInit_", "deflateInit_", "app_main"});
        const size_t es = b.symbol_size(), info = wide ? 4 : 12, shndx = wide ? 6 : 14, value = wide ? 8 : 4;
        std::vector<uint8_t> &e = b.sections[(size_t)t].bytes;
        const uint8_t infos[] = {4, 2, 4, 0x12, 0x11, 0x12, 0x12, 0x12};
        for (size_t k = 0; k < sizeof infos; k++) {
            uint8_t *p = e.data() + es * (k + 1);
            p[info] = infos[k];
            b.w16(p + shndx, infos[k] == 4 ? 0xFFF1 : (uint16_t)data_index);
        }
        uint8_t *zv = e.data() + es * 5;  // wpa_supplicant_version: a pointer to the text
        if (wide) b.w64(zv + value, data.addr); else b.w32(zv + value, (uint32_t)data.addr);
        if (wide) b.w64(zv + value + 8, 8); else b.w32(zv + value + 4, 4);
        const int short_table = b.add_symbols({"xTaskCreate", "vTaskDelay"});
        b.sections[(size_t)short_table].bytes.resize(es * 3 - 1);
        b.add_symbols({"other_class"}, 2, wide ? 16 : 24);
        put("scan", std::string(wide ? "elf64" : "elf32") + (big ? "be" : "le") + "-units", b.build());
    }
    // The hostile shapes of the benchmarks, large enough that the old
    // quadratic or name-long costs would pass the targets' work bound.
    for (int k = 0; k < CRAFTED_COUNT; k++)
        put("scan", std::string("crafted-") + CRAFTED_NAMES[k], crafted_image((crafted_kind)k, 128 * 1024));

    // The review's list of versions for a component found without one, at
    // and past what it keeps: eight and nine versions under the first hint
    // (nine: one counted, not kept), and eight under each of the two hints
    // (the second hint's own counted, not kept).
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) {
        const fingerprint_rule &r = FINGERPRINT_DB[i];
        if (std::string(r.name) != "FatFs") continue;
        const struct {
            const char *name;
            int first, second;
        } lists[] = {{"review-versions-8", 8, 0}, {"review-versions-9", 9, 0}, {"review-versions-8-8", 8, 8}};
        for (const auto &l : lists) {
            ElfBuilder b;
            for (int v = 0; v < l.first; v++) b.add_string(std::string("fw/") + r.version_hints[0] + "0." + std::to_string(v) + "/ff.c");
            for (int v = 0; v < l.second; v++) b.add_string(std::string("fw/") + r.version_hints[1] + std::to_string(v + 20) + ".1/ff.c");
            b.add_symbols(names_for(r));
            put("scan", l.name, b.build());
        }
    }

    // The extended walk of the bytes at and past each of its reaches: a
    // version run of 30 and 31 bytes (how far a separator reads back), a
    // printable path of 240 and 241 bytes before ".c" with a strong folder
    // at its start, a folder form's path of 200 and 201 bytes, and each
    // dense unit of the benchmarks repeated.
    for (int extra = 0; extra <= 1; extra++) {
        std::string run = "1";
        while (run.size() < (size_t)(30 + extra)) run += run.size() % 2 ? "." : "1";
        put("version", "walk-run-" + std::to_string(30 + extra), text("zlib-" + run + "/a.c"));
        std::string path = "lwip/src/core/";
        path += std::string(240 + extra - path.size() - 2, 'p') + ".c";
        put("version", "walk-path-" + std::to_string(240 + extra), text("\n" + path + "\n"));
        std::string folder = "/" + std::string(200 + extra - 1 - 8, 'q') + "xx_hal.c";
        put("version", "walk-folder-" + std::to_string(200 + extra), text("stm32f4xx_hal_driver-1.8.3" + folder + "\n"));
    }
    const std::string units[] = {"zlib-1.2.13/", std::string("ab.c", 5), "1.1.", "9.", "1_", "/lwip/src/core/a.c.c"};
    int u = 0;
    for (const std::string &unit : units) {
        std::string s;
        while (s.size() < 4096) s += unit;
        put("version", "walk-dense" + std::to_string(u++), text(s));
    }

    // Version texts: each example of the recovery rules, accepted or not.
    const char *const examples[] = {
        ".../FreeRTOS-Kernel-V10.4.3/tasks.c",
        ".../lwip-STABLE-2_1_3_RELEASE/src/core/init.c",
        "mbedtls-mbedtls-3.5.1",
        "esp-idf-v5.1.2",
        "zlib-v1.2.13 zlib-V1.2.13 zlib-vv1.2.13",
        "FreeRTOSv202212.00",
        "zlib-1 FreeRTOSv10 zlib-1.3.1a cJSON-1.7.15.tar",
        "xzlib-1.2.3 my_zlib-1.2.3 /zlib-1.2.3/ -zlib-1.2.3 ",
        "nanopb-0.4.7\0nanopb-0.4.8",
        "zlib-1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16",
        "ff15 ffv1.2 fatfs-R0.15",
        "zlib-",
        "zlib-1.2",
    };
    int k = 0;
    for (const char *e : examples) {
        std::string s(e);
        if (s == "nanopb-0.4.7") s.append(std::string("\0nanopb-0.4.8", 13));
        put("version", "example" + std::to_string(k++), text(s));
    }
    return 0;
}
