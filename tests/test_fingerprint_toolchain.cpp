// Real compiler output: library functions that GCC specialises into clones
// (".constprop.0", ".isra.0", ".part.0", ".cold") must still count as the
// functions themselves, and the __FILE__ paths of a versioned source folder
// must give the version.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/scan.h"

namespace {

// Source for the versioned tasks.c: each static noinline function is called only from
// xTaskCreateStatic, with constant arguments (k = 5, mode = 3, a = 7 and b = 9) and partly unused
// parameters, which lets GCC at -O2 emit specialised clones in place of the plain names. __FILE__
// stores the folder path in the object.
const char kTasks[] = R"(
const char *const task_file = __FILE__;
int sink;
static __attribute__((noinline)) int xTaskCreate(int *p, int unused, int k) {
    if (k > 100) { for (int i = 0; i < k; i++) sink += p[i] * i; return sink; }
    return *p + 3;
}
static __attribute__((noinline)) void vTaskStartScheduler(int mode, const int *cfg) {
    if (cfg[0] == mode) { sink ^= cfg[1]; return; }
    for (int i = 0; i < 200; i++) sink += cfg[i & 7] * mode;
}
static __attribute__((noinline)) int vTaskSwitchContext(int a, int b) { return a * b + sink; }
int xTaskCreateStatic(int *p) {
    int cfg[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    vTaskStartScheduler(3, cfg);
    return xTaskCreate(p, 0, 5) + vTaskSwitchContext(7, 9);
}
)";

// Source for the versioned queue.c: xQueueGenericCreate has a likely cheap path (n < 16) before
// heavy loops, a shape GCC can split into a .part. clone, and vTaskDelay's unlikely branch calls
// cold functions, so its body can be split off into vTaskDelay.cold. port_fail and port_log are
// only declared here; kPort defines them.
const char kQueue[] = R"(
struct queue { int head, tail, len, spare[8]; };
const char *const queue_file = __FILE__;
int qsink, table[64];
extern void port_fail(const char *why, int a, int b) __attribute__((noreturn, cold));
extern void port_log(const char *why, int a) __attribute__((cold));
static __attribute__((noinline)) int xQueueGenericSend(struct queue *q, int unused) {
    return q->len + 1;
}
static int xQueueGenericCreate(int n) {
    if (__builtin_expect(n < 16, 1)) return n;
    for (int i = 0; i < n; i++) qsink += table[i & 63] * n;
    for (int i = 0; i < n; i++) table[(i * 5) & 63] ^= i * 7 + qsink;
    for (int i = 0; i < n; i++) qsink -= table[(i * 3) & 63] / (i + 1);
    return qsink;
}
int vTaskDelay(int ticks) {
    if (__builtin_expect(ticks < 0, 0)) {
        port_log("negative delay", ticks);
        for (int i = 0; i < 10; i++) table[i] = ticks * i;
        port_fail("negative delay", ticks, qsink);
    }
    return ticks * 2;
}
int api_a(struct queue *q, int n) { return xQueueGenericSend(q, n) + xQueueGenericCreate(n); }
int api_b(struct queue *q, int n) { return xQueueGenericSend(q, 0) + xQueueGenericCreate(n + 1); }
int api_c(int n) { return xQueueGenericCreate(n * 3); }
)";

// Exported zlib entry points placed under the zlib-1.2.13 folder; being non-static they keep their
// plain names.
const char kZlib[] = R"(
const char *const zlib_file = __FILE__;
const char *zlibVersion(void) { return "1.2.13"; }
int inflateInit_(void *strm, const char *version, int size) { return strm && version ? size : -1; }
unsigned long adler32(unsigned long a, const unsigned char *b, unsigned n) {
    while (n--) a += *b++;
    return a;
}
)";

// Defines the helpers queue.c declares and the _start entry ld is given, so the link needs no C
// library or startup files.
const char kPort[] = R"(
void port_fail(const char *why, int a, int b) { (void)why; (void)a; (void)b; for (;;) {} }
void port_log(const char *why, int a) { (void)why; (void)a; }
void _start(void) { for (;;) {} }
)";

class RealToolchain : public ::testing::Test {
protected:
    std::string dir;
    std::set<std::string> made;  // regular files this fixture wrote

    // The folder is TMPDIR (or /tmp when unset or empty) plus the process id, so parallel runs do
    // not share files; mkdir results are ignored, so an existing folder is reused. The probe
    // compiles /dev/null as 32-bit C, and if that fails the test is skipped, not failed.
    void SetUp() override {
        const char *base = getenv("TMPDIR");
        dir = std::string(base && *base ? base : "/tmp") + "/kestrum-tests-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        dir += "/toolchain";
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/FreeRTOS-Kernel-V10.4.3").c_str(), 0700);
        mkdir((dir + "/zlib-1.2.13").c_str(), 0700);
        if (system("gcc -m32 -O2 -ffreestanding -x c -c -o /dev/null /dev/null >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "gcc -m32 is not available";
    }
    // Only files recorded in made are removed; the folders are left in place.
    void TearDown() override {
        for (const auto &p : made) unlink(p.c_str());
    }

    // Returns the path even when fopen fails; the compile then fails and object returns "", which
    // the test asserts against.
    std::string write(const std::string &rel, const char *text) {
        std::string path = dir + "/" + rel;
        FILE *f = fopen(path.c_str(), "wb");
        if (f) {
            fputs(text, f);
            fclose(f);
            made.insert(path);
        }
        return path;
    }
    bool run(const std::string &cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }
    // The .o is recorded before compiling so a partly written output is still removed in TearDown.
    std::string object(const std::string &source) {
        std::string out = source + ".o";
        made.insert(out);
        if (!run("gcc -m32 -O2 -ffreestanding -fno-pie -c '" + source + "' -o '" + out + "'")) return "";
        return out;
    }
};

const component_match *find(const scan_result *r, const char *name) {
    for (int32_t i = 0; i < r->match_count; i++)
        if (strcmp(r->matches[i].rule->name, name) == 0) return &r->matches[i];
    return nullptr;
}

// Exact string comparison, so the checks below pass only when the evidence carries the plain
// function name, not a clone name.
bool has_evidence(const component_match *m, const char *pattern) {
    for (int32_t i = 0; i < m->n_evidence; i++)
        if (strcmp(m->evidence[i]->pattern, pattern) == 0) return true;
    return false;
}

}  // namespace

// Compiles the four sources below into separate objects, links them into one ELF and scans it, so
// the scanner sees the symbol names GCC really emitted rather than hand-made ones.
TEST_F(RealToolchain, ClonesCountAndPathsGiveVersions) {
    std::string objs[4] = {object(write("FreeRTOS-Kernel-V10.4.3/tasks.c", kTasks)),
                           object(write("FreeRTOS-Kernel-V10.4.3/queue.c", kQueue)),
                           object(write("zlib-1.2.13/inflate.c", kZlib)), object(write("port.c", kPort))};
    for (const auto &o : objs) ASSERT_FALSE(o.empty()) << "gcc -m32 failed";
    std::string elf = dir + "/firmware.elf";
    made.insert(elf);
    ASSERT_TRUE(run("ld -m elf_i386 -e _start -o '" + elf + "' '" + objs[0] + "' '" + objs[1] + "' '" +
                    objs[2] + "' '" + objs[3] + "'"));

    // scan_free releases what scan_file attached before the unique_ptr deletes the struct itself.
    std::unique_ptr<scan_result> r(new scan_result);
    scan_file(elf.c_str(), r.get());
    ASSERT_EQ(r->ok, 1) << r->error;

    // What the compiler really emitted: the library functions survive only as
    // clones, never under their plain names.
    std::set<std::string> names;
    for (uint64_t i = 0; i < r->syms.count; i++) names.insert(r->syms.names[i]);
    // True when a symbol starts with base and mark follows at once, e.g. "xTaskCreate.constprop.0"
    // for base "xTaskCreate" and mark ".constprop.".
    auto with_mark = [&](const char *base, const char *mark) {
        for (const auto &n : names)
            if (n.compare(0, strlen(base), base) == 0 && n.find(mark) == strlen(base)) return true;
        return false;
    };
    const char *cloned[][2] = {
        {"xTaskCreate", ".constprop."},        {"vTaskStartScheduler", ".constprop."},
        {"vTaskSwitchContext", ".constprop."}, {"xQueueGenericSend", ".constprop."},
        {"xQueueGenericCreate", ".part."},
    };
    std::string listing;
    for (const auto &n : names) listing += n + " ";
    for (auto &c : cloned) {
        // Clone choices vary between GCC builds, so a missing clone skips the test and prints the
        // symbol list instead of failing.
        if (!with_mark(c[0], c[1])) GTEST_SKIP() << "this gcc made no " << c[1] << " clone of " << c[0] << ": " << listing;
        // The plain name must be absent, so any evidence for it below can only have come from a
        // clone.
        EXPECT_EQ(names.count(c[0]), 0u) << c[0];
    }
    EXPECT_NE(listing.find(".isra."), std::string::npos) << listing;
    EXPECT_TRUE(names.count("vTaskDelay.cold")) << listing;

    const component_match *freertos = find(r.get(), "FreeRTOS");
    ASSERT_NE(freertos, nullptr) << listing;
    // Each cloned function must still count as evidence under its plain name.
    for (auto &c : cloned) EXPECT_TRUE(has_evidence(freertos, c[0])) << c[0];
    EXPECT_TRUE(has_evidence(freertos, "vTaskDelay"));
    // Never linked in, so a hit here would be a false match.
    EXPECT_FALSE(has_evidence(freertos, "xTaskCreatePinnedToCore"));
    EXPECT_EQ(freertos->score, 17);
    EXPECT_STREQ(freertos->version, "10.4.3");
    std::string src = freertos->source_path;
    EXPECT_NE(src.find("/FreeRTOS-Kernel-V10.4.3/"), std::string::npos) << src;
    EXPECT_TRUE(src.find("/tasks.c") != std::string::npos || src.find("/queue.c") != std::string::npos) << src;

    const component_match *zlib = find(r.get(), "zlib");
    ASSERT_NE(zlib, nullptr);
    EXPECT_EQ(zlib->score, 9);
    EXPECT_STREQ(zlib->version, "1.2.13");
    EXPECT_NE(std::string(zlib->source_path).find("zlib-1.2.13/inflate.c"), std::string::npos);

    // port.c contributes no component, so only FreeRTOS and zlib may match.
    EXPECT_EQ(r->match_count, 2);
    scan_free(r.get());
}
