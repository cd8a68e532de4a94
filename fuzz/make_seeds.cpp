// Writes the builder-made seeds of the fuzz corpus: for every rule of the
// database an image that matches it and names its versioned source folder,
// one image with every rule, and the awkward shapes the reader must survive.
// Usage: fuzz_make_seeds OUT_DIR (writes OUT_DIR/scan and OUT_DIR/version).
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
    {
        ElfBuilder b;
        b.add_string("\xC3\xA9<script>&\"'\x80\xFF/FreeRTOS-Kernel-V10.4.3/tasks.c");
        b.add_symbols({"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext", "<b>\xE2\x82\xAC_x",
                       "\xF0\x9F\x98\x80_y", "\"q\\_z", "\x01\x7F_ctl"});
        put("scan", "odd-bytes", b.build());
    }
    // The hostile shapes of the benchmarks, large enough that the old
    // quadratic or name-long costs would pass the targets' work bound.
    for (int k = 0; k < CRAFTED_KINDS; k++)
        put("scan", std::string("crafted-") + CRAFTED_NAMES[k], crafted_image((crafted_kind)k, 128 * 1024));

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
