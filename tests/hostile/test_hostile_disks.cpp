// Failing disks: a save onto a full or a read-only file system reports the
// failure, leaves no file behind and never truncates an existing report.
// Both front ends are driven in-process: kestrum-cli through cli_run, the
// desktop application through save_report, the function its save button
// calls (every outcome other than SAVE_OK shows "That file could not be
// written." and only SAVE_OK shows "Saved to").
//
// The file systems are small tmpfs mounts in a mount namespace of this
// process alone, so nothing outside the test sees them and they vanish with
// it. Where mounting is not permitted the tests are skipped.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/cli.h"
#include "core/scan.h"
#include "elf_builder.h"
#ifdef KESTRUM_HAVE_GUI
#include "gui/gui_win32.h"
#endif

namespace {

const std::string OLD_REPORT = "the report of yesterday, which must survive\n";

std::string slurp(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.insert(e->d_name);
    closedir(d);
    return out;
}

std::string firmware() {
    ElfBuilder b;
    b.add_string("/src/FreeRTOS-Kernel-V10.4.3/tasks.c");
    std::vector<std::string> names = {"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext"};
    // Enough groups that every report is larger than what the full disk
    // still takes.
    for (int i = 0; i < 400; i++) names.push_back("module" + std::to_string(i % 40) + "_fn" + std::to_string(i));
    b.add_symbols(names);
    return write_temp_file("disk-firmware.elf", b.build());
}

int cli(std::vector<std::string> args) {
    args.insert(args.begin(), "kestrum-cli");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    FILE *null = fopen("/dev/null", "wb");
    int rc = cli_run((int)args.size(), argv.data(), null, null);
    fclose(null);
    return rc;
}

// A small tmpfs on a fresh folder, in this process's own mount namespace.
class Tmpfs : public testing::Test {
protected:
    std::string dir;
    bool mounted = false;

    void SetUp() override {
        if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << strerror(errno);
        // Keep the mounts below out of every other namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "cannot make the mounts private: " << strerror(errno);
        char tmpl[] = "/tmp/kestrum-disk.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
            rmdir(dir.c_str());
            GTEST_SKIP() << "tmpfs mount not permitted: " << strerror(errno);
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) umount2(dir.c_str(), MNT_DETACH);
        if (!dir.empty()) rmdir(dir.c_str());
    }

    std::string at(const std::string &name) const { return dir + "/" + name; }

    void put(const std::string &name, const std::string &bytes) {
        FILE *f = fopen(at(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        ASSERT_EQ(fclose(f), 0);
    }
    // Takes every free block of the file system.
    void fill_up() {
        FILE *f = fopen(at("filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        setvbuf(f, nullptr, _IONBF, 0);
        char block[512] = {0};
        while (fwrite(block, 1, sizeof block, f) == sizeof block) {
        }
        fclose(f);
        FILE *g = fopen(at("probe").c_str(), "wb");
        ASSERT_NE(g, nullptr);
        setvbuf(g, nullptr, _IONBF, 0);
        EXPECT_NE(fwrite(block, 1, 1, g), 1u) << "the file system still takes bytes";
        fclose(g);
        unlink(at("probe").c_str());
    }
    void make_read_only() {
        ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);
    }
};

}  // namespace

TEST_F(Tmpfs, CliOnAFullDisk) {
    put("report.html", OLD_REPORT);
    fill_up();
    const auto before = names_in(dir);
    std::string fw = firmware();
    for (const char *fmt : {"text", "html", "cyclonedx"}) {
        EXPECT_EQ(cli({"-f", fmt, "-o", at("report.html"), fw}), CLI_WRITE_FAILED) << fmt;
        EXPECT_EQ(slurp(at("report.html")), OLD_REPORT) << fmt;
        EXPECT_EQ(cli({"-f", fmt, "-o", at("new.json"), fw}), CLI_WRITE_FAILED) << fmt;
        EXPECT_EQ(names_in(dir), before) << fmt << ": a file was left behind";
    }
}

TEST_F(Tmpfs, CliOnAReadOnlyDisk) {
    put("report.html", OLD_REPORT);
    make_read_only();
    std::string fw = firmware();
    EXPECT_EQ(cli({"-f", "html", "-o", at("report.html"), fw}), CLI_WRITE_FAILED);
    EXPECT_EQ(slurp(at("report.html")), OLD_REPORT);
    EXPECT_EQ(cli({"-o", at("new.txt"), fw}), CLI_WRITE_FAILED);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"report.html"});
}

#ifdef KESTRUM_HAVE_GUI
namespace {

struct Scanned {
    scan_result *r = new scan_result();
    Scanned() { scan_file(firmware().c_str(), r); }
    ~Scanned() {
        scan_free(r);
        delete r;
    }
};

}  // namespace

TEST_F(Tmpfs, DesktopSaveOnAFullDisk) {
    Scanned s;
    ASSERT_EQ(s.r->ok, 1) << s.r->error;
    put("fw-sbom.json", OLD_REPORT);
    fill_up();
    const auto before = names_in(dir);
    for (int kind : {SAVE_SBOM, SAVE_REPORT}) {
        EXPECT_NE(save_report(at("fw-sbom.json").c_str(), kind, s.r), SAVE_OK) << kind;
        EXPECT_EQ(slurp(at("fw-sbom.json")), OLD_REPORT) << kind;
        EXPECT_NE(save_report(at("fw-sbom.html").c_str(), kind, s.r), SAVE_OK) << kind;
        EXPECT_EQ(names_in(dir), before) << kind << ": a file was left behind";
    }
}

TEST_F(Tmpfs, DesktopSaveToAReadOnlyFolder) {
    Scanned s;
    ASSERT_EQ(s.r->ok, 1) << s.r->error;
    put("fw-sbom.json", OLD_REPORT);
    make_read_only();
    for (int kind : {SAVE_SBOM, SAVE_REPORT}) {
        EXPECT_NE(save_report(at("fw-sbom.json").c_str(), kind, s.r), SAVE_OK) << kind;
        EXPECT_EQ(slurp(at("fw-sbom.json")), OLD_REPORT) << kind;
        EXPECT_NE(save_report(at("fw-sbom.html").c_str(), kind, s.r), SAVE_OK) << kind;
    }
    EXPECT_EQ(names_in(dir), std::set<std::string>{"fw-sbom.json"});
}

// The same saves succeed once there is room, replacing the old report whole.
TEST_F(Tmpfs, DesktopSaveWithRoomReplacesTheReport) {
    Scanned s;
    ASSERT_EQ(s.r->ok, 1) << s.r->error;
    put("fw-sbom.json", OLD_REPORT);
    ASSERT_EQ(save_report(at("fw-sbom.json").c_str(), SAVE_SBOM, s.r), SAVE_OK);
    std::string saved = slurp(at("fw-sbom.json"));
    EXPECT_EQ(saved.compare(0, 1, "{"), 0);
    EXPECT_NE(saved.find("FreeRTOS"), std::string::npos);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"fw-sbom.json"});
}
#endif
