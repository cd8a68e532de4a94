// The default scan of a file keeps only the tables it analyses and reads
// the file again in pieces; every result and every output must be those of
// the scan that holds the whole file, however the pieces fall, and a file
// that shrinks under the scan must fail cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/crafted.h"
#include "core/image_file.h"
#include "core/scan.h"
#include "elf_builder.h"
#include "eval_images.h"
#include "report/formats.h"

namespace {

struct Scan {
    std::unique_ptr<scan_result> r{new scan_result()};
    ~Scan() { scan_free(r.get()); }
    scan_result *operator->() { return r.get(); }
};

struct PieceSize {
    explicit PieceSize(uint64_t n) { image_set_piece_size(n); }
    ~PieceSize() { image_set_piece_size(0); }
};

std::vector<std::string> corpus(std::initializer_list<const char *> dirs = {"/samples/", "/samples/eval/images/",
                                                                           "/fuzz/corpus/scan/"}) {
    std::vector<std::string> v;
    for (const char *dir : dirs) {
        std::string d = std::string(KESTRUM_SOURCE_DIR) + dir;
        DIR *h = opendir(d.c_str());
        if (!h) continue;
        while (dirent *e = readdir(h)) {
            std::string n = e->d_name;
            if (n[0] == '.' || e->d_type == DT_DIR) continue;
            if (std::string(dir) != "/fuzz/corpus/scan/" && (n.size() < 4 || n.substr(n.size() - 4) != ".elf"))
                continue;
            v.push_back(d + n);
        }
        closedir(h);
    }
    return v;
}

// Every document the formats table writes for the scan, the text report
// with the header, section and symbol listings.
std::vector<std::string> documents(const scan_result &r, int32_t extended = 0) {
    std::vector<std::string> all;
    for (int32_t i = 0; i < OUTPUT_FORMAT_COUNT; i++) {
        write_request req{};
        req.verbose = 1;
        req.symbols = 1;
        req.extended = extended;
        char *doc = nullptr;
        size_t len = 0;
        FILE *m = open_memstream(&doc, &len);
        if (!m) return {"open_memstream failed"};
        OUTPUT_FORMATS[i].write(m, r, req);
        fclose(m);
        all.push_back(std::string(doc, len));
        free(doc);
    }
    return all;
}

// Each format's document against the expected one, saying where the first
// difference lies.
void expect_same_documents(const std::vector<std::string> &got, const std::vector<std::string> &expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] == expected[i]) continue;
        size_t at = 0;
        while (at < got[i].size() && at < expected[i].size() && got[i][at] == expected[i][at]) at++;
        ADD_FAILURE() << OUTPUT_FORMATS[i].name << " differs at byte " << at << ": "
                      << got[i].substr(at > 80 ? at - 80 : 0, 160) << "\n---- expected ----\n"
                      << expected[i].substr(at > 80 ? at - 80 : 0, 160);
    }
}

// Compares the default scan of path, in pieces of each size, with the scan
// that reads the file whole.
void expect_same_as_whole(const std::string &path, const std::vector<uint64_t> &pieces) {
    scan_options whole_opts = scan_options_default();
    whole_opts.keep_image = 1;
    Scan whole;
    scan_file_with(path.c_str(), whole_opts, whole.r.get());
    ASSERT_EQ(whole->partial_image, 0);
    const std::vector<std::string> expected = whole->ok ? documents(*whole.r) : std::vector<std::string>();
    for (uint64_t piece : pieces) {
        // As kestrum-cli asks (the formats that state the SHA-512, names
        // listed from the record), and as the window does.
        for (int32_t names_only = 1; names_only >= 0; names_only--) {
            scan_options part_opts = scan_options_default();
            part_opts.sha512 = 1;
            part_opts.symbol_names_only = names_only;
            SCOPED_TRACE(path + ", pieces of " + std::to_string(piece) + (names_only ? ", names only" : ""));
            PieceSize ps(piece);
            Scan part;
            scan_file_with(path.c_str(), part_opts, part.r.get());
            ASSERT_EQ(part->ok, whole->ok);
            EXPECT_EQ(part->code, whole->code);
            EXPECT_STREQ(part->error, whole->error);
            if (!whole->ok) continue;
            EXPECT_EQ(part->partial_image, 1);
            EXPECT_STREQ(part->sha256, whole->sha256);
            ASSERT_EQ(part->syms.count, whole->syms.count);
            for (uint64_t i = 0; i < part->syms.count; i++) {
                ASSERT_STREQ(part->syms.names[i], whole->syms.names[i]) << "symbol " << i;
            }
            ASSERT_EQ(part->match_count, whole->match_count);
            for (int32_t i = 0; i < part->match_count; i++) {
                EXPECT_EQ(part->matches[i].rule, whole->matches[i].rule);
                EXPECT_STREQ(part->matches[i].version, whole->matches[i].version);
                EXPECT_STREQ(part->matches[i].source_path, whole->matches[i].source_path);
            }
            EXPECT_EQ(part->unattributed, whole->unattributed);
            expect_same_documents(documents(*part.r), expected);
        }
    }
}

}  // namespace

// The samples, the evaluation images and every image of the fuzz corpus
// (hostile layouts: tables that overlap, names that run past their table,
// section tables at odd places), each in pieces from 1 byte to the default.
TEST(ScanPieces, SameResultsAndDocumentsAsTheWholeFile) {
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    const std::vector<std::string> files = corpus();
    ASSERT_GT(files.size(), 30u);
    for (const std::string &f : files) {
        expect_same_as_whole(f, {0, 1, 63, 4096});
        if (HasFatalFailure()) return;
    }
}

// --extended in pieces: its readers start on the tables and ride on the
// pass while the names are matched, and the review reads what they kept;
// every extended document must be that of the analysis of the whole image.
TEST(ScanPieces, ExtendedSameAsTheWholeFile) {
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    const std::vector<std::string> files =
        corpus({"/samples/", "/samples/eval/images/", "/samples/review/images/", "/fuzz/corpus/scan/"});
    ASSERT_GT(files.size(), 40u);
    for (const std::string &path : files) {
        scan_options whole_opts = scan_options_default();
        whole_opts.extended = 1;
        whole_opts.keep_image = 1;
        Scan whole;
        scan_file_with(path.c_str(), whole_opts, whole.r.get());
        const std::vector<std::string> expected = whole->ok ? documents(*whole.r, 1) : std::vector<std::string>();
        for (uint64_t piece : {0, 61, 4096}) {
            SCOPED_TRACE(path + ", --extended in pieces of " + std::to_string(piece));
            PieceSize ps(piece);
            scan_options part_opts = scan_options_default();
            part_opts.extended = 1;
            part_opts.sha512 = 1;
            Scan part;
            scan_file_with(path.c_str(), part_opts, part.r.get());
            ASSERT_EQ(part->ok, whole->ok);
            EXPECT_STREQ(part->error, whole->error);
            if (!whole->ok) continue;
            expect_same_documents(documents(*part.r, 1), expected);
        }
        if (HasFatalFailure()) return;
    }
}

// Versions whose hint, digits and context straddle a cut, strings that
// run past the string table into the next section and to the end of the
// file, the crafted shapes.
TEST(ScanPieces, NamesAndVersionsAcrossEveryCut) {
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    ElfBuilder b;
    b.add_string("/src/FreeRTOS-Kernel-V10.4.3/tasks.c");
    b.add_string(std::string(300, 'x') + "/lwip-STABLE-2_1_3_RELEASE/src/core/tcp.c");
    b.add_symbols({"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext", "lwip_init", "tcp_write",
                   "pbuf_alloc", "netif_add", "sensor_init", "main"});
    std::string path = write_temp_file("pieces-versions.elf", b.build());
    std::vector<uint64_t> every;
    for (uint64_t n = 1; n <= 160; n++) every.push_back(n);
    expect_same_as_whole(path, every);
    unlink(path.c_str());

    for (int k = 0; k < 4; k++) {
        std::vector<uint8_t> img = crafted_image((crafted_kind)k, 64 * 1024);
        path = write_temp_file(std::string("pieces-") + CRAFTED_NAMES[k] + ".elf", img);
        expect_same_as_whole(path, {0, 1000, 4099});
        unlink(path.c_str());
    }
}

// Symbol tables longer than the piece the names are read through (a
// quarter of a MiB), and two of them.
TEST(ScanPieces, SymbolTablesOfManyPieces) {
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    ElfBuilder b;
    b.add_string("/src/FreeRTOS-Kernel-V10.4.3/tasks.c");
    std::vector<std::string> names = {"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext"};
    for (int i = 0; i < 40000; i++) names.push_back("app_module" + std::to_string(i % 97) + "_fn" + std::to_string(i));
    b.add_symbols(names);
    const std::string path = write_temp_file("pieces-many.elf", b.build());
    expect_same_as_whole(path, {0});
    Scan s;
    scan_options opts = scan_options_default();
    opts.symbol_names_only = 1;
    scan_file_with(path.c_str(), opts, s.r.get());
    ASSERT_EQ(s->ok, 1);
    EXPECT_EQ(s->syms.count, names.size());
    EXPECT_STREQ(s->syms.names[s->syms.count - 1], names.back().c_str());
    unlink(path.c_str());
}

// A string table whose declared size cuts its last name short: that name
// runs on through the bytes after the table to the next zero, which the
// scan must read too (the listing and the matching see the whole name).
TEST(ScanPieces, NamesThatRunPastTheirTable) {
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    for (size_t tail : {(size_t)3, (size_t)5000}) {
        ElfBuilder b;
        b.add_string("/src/FreeRTOS-Kernel-V10.4.3/tasks.c");
        b.add_symbols({"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext", "sensor_init",
                       "main_" + std::string(tail, 'q')});
        std::vector<uint8_t> bytes = b.build();
        // Section 1 is the string table: its size field, cut by tail bytes.
        const uint32_t shoff = bytes[32] | bytes[33] << 8 | bytes[34] << 16 | (uint32_t)bytes[35] << 24;
        uint8_t *size = &bytes[shoff + 40 + 20];
        const uint32_t cut = (size[0] | size[1] << 8 | size[2] << 16 | (uint32_t)size[3] << 24) - (uint32_t)tail;
        for (int i = 0; i < 4; i++) size[i] = (uint8_t)(cut >> (8 * i));
        const std::string path = write_temp_file("pieces-tail.elf", bytes);
        expect_same_as_whole(path, {0, 7});
        Scan s;
        scan_file(path.c_str(), s.r.get());
        ASSERT_EQ(s->ok, 1);
        EXPECT_EQ(std::string(s->syms.names[s->syms.count - 1]), "main_" + std::string(tail, 'q'));
        unlink(path.c_str());
    }
}

namespace {

std::string g_victim;
int g_reads = 0, g_cut_at_read = 0;
off_t g_cut_to = 0;

// Shortens the file just before the given read of the scan.
void cut_before_read(uint64_t, uint64_t) {
    if (++g_reads == g_cut_at_read && truncate(g_victim.c_str(), g_cut_to) != 0) ADD_FAILURE() << "truncate";
}

}  // namespace

// A file truncated by another program while it is scanned, at every read
// the scan makes (header, section table, tables, each piece), gives the
// read error and no result, and never reads what is not there.
TEST(ScanPieces, FileTruncatedUnderTheScan) {
    ElfBuilder b;
    b.add_string("/src/FreeRTOS-Kernel-V10.4.3/tasks.c");
    b.add_symbols({"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext", "sensor_init", "main"});
    // mode 2: --extended, whose readers read the tables and follow symbols
    // into the file (zlib's and libsodium's version symbols in the sample)
    // while the pass runs.
    struct {
        std::vector<uint8_t> bytes;
        uint64_t piece;
        int32_t first_mode;
    } files[] = {{b.build(), 256, 0},
                 {file_bytes(std::string(KESTRUM_SOURCE_DIR) + "/samples/update-gateway.elf"), 65536, 2}};
    image_set_read_hook(cut_before_read);
    int reads = 0;
    for (const auto &file : files) {
        const std::vector<uint8_t> &bytes = file.bytes;
        ASSERT_GT(bytes.size(), 100u);
        PieceSize ps(file.piece);
        for (int32_t mode = file.first_mode; mode <= 2; mode++) {
            for (off_t to : {(off_t)0, (off_t)bytes.size() / 2, (off_t)bytes.size() - 1}) {
                for (int at = 1;; at++) {
                    g_victim = write_temp_file("pieces-truncated.elf", bytes);
                    g_reads = 0;
                    g_cut_at_read = at;
                    g_cut_to = to;
                    Scan s;
                    scan_options opts = scan_options_default();
                    opts.symbol_names_only = mode == 1;
                    opts.extended = mode == 2;
                    opts.sha512 = mode == 2;  // read on a thread of its own
                    scan_file_with(g_victim.c_str(), opts, s.r.get());
                    unlink(g_victim.c_str());
                    if (g_reads < at) break;  // every read has been tried
                    SCOPED_TRACE("cut to " + std::to_string(to) + " before read " + std::to_string(at) +
                                 (mode == 1 ? ", names only" : mode == 2 ? ", --extended" : ""));
                    EXPECT_EQ(s->ok, 0);
                    EXPECT_EQ(s->code, STATUS_READ_FAILED);
                    EXPECT_STREQ(s->error, "That file could not be read to the end.");
                    EXPECT_EQ(s->elf.data, nullptr);
                    EXPECT_EQ(s->found, nullptr);
                    reads = g_reads;
                }
            }
        }
    }
    image_set_read_hook(nullptr);
    EXPECT_GT(reads, 5);  // the pieces really were read one by one
}
