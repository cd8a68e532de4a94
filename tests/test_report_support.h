// Helpers shared by the report tests: capturing a writer's output, building
// matches by hand from the real database, pinning SOURCE_DATE_EPOCH, and
// running the external validators.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "identify/fingerprint.h"
#include "report/sbom.h"

namespace report_test {

// Runs write(FILE*) into a temporary file and returns every byte written.
template <typename F>
std::string capture(F write) {
    FILE *f = tmpfile();
    if (!f) return "<tmpfile failed>";
    write(f);
    fflush(f);
    std::string s;
    long n = ftell(f);
    if (n > 0) {
        s.resize((size_t)n);
        rewind(f);
        if (fread(&s[0], 1, s.size(), f) != s.size()) s = "<read failed>";
    }
    fclose(f);
    return s;
}

inline std::string slurp(const std::string &path) {
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

inline void spill(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A folder of its own under the temp folder for files the validators read.
inline std::string scratch_dir() {
    const char *base = getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/kestrum-report-tests-" +
                      std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    return dir;
}

// The text as one single-quoted shell word.
inline std::string quoted(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Files written for the validators: removed when the test passes, kept
// for a look when it fails.
class ScratchFiles {
public:
    std::string add(const std::string &name, const std::string &bytes) {
        const std::string path = scratch_dir() + "/" + name;
        spill(path, bytes);
        paths_.push_back(path);
        return path;
    }
    std::string args() const {
        std::string a;
        for (const auto &p : paths_) a += " " + quoted(p);
        return a;
    }
    ~ScratchFiles() {
        if (::testing::Test::HasFailure()) return;
        for (const auto &p : paths_) unlink(p.c_str());
    }

private:
    std::vector<std::string> paths_;
};

// Where two documents first part, with a few lines around it.
inline std::string first_difference(const std::string &want, const std::string &got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) i++;
    if (i == want.size() && i == got.size()) return "identical";
    size_t from = want.rfind('\n', i > 0 ? i - 1 : 0);
    from = from == std::string::npos ? 0 : from + 1;
    return "first difference at byte " + std::to_string(i) + "\n--- expected from there:\n" +
           want.substr(from, 240) + "\n--- got from there:\n" + got.substr(from, 240);
}

inline const fingerprint_rule *rule_named(const char *name) {
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++)
        if (strcmp(FINGERPRINT_DB[i].name, name) == 0) return &FINGERPRINT_DB[i];
    ADD_FAILURE() << "no rule " << name;
    return nullptr;
}

inline const fingerprint_sig *sig_of(const fingerprint_rule *r, const char *pattern) {
    for (int32_t i = 0; r && i < r->n_sigs; i++)
        if (strcmp(r->sigs[i].pattern, pattern) == 0) return &r->sigs[i];
    ADD_FAILURE() << "no signature " << pattern;
    return nullptr;
}

// A match as the matcher would leave it: evidence from the rule's own
// signatures, total the sum of all its weights.
inline component_match make_match(const fingerprint_rule *r, int32_t score, const std::vector<const char *> &evidence,
                                  const char *version = "", const char *source = "") {
    component_match m;
    memset(&m, 0, sizeof m);
    m.rule = r;
    m.score = score;
    for (int32_t i = 0; r && i < r->n_sigs; i++) m.total += r->sigs[i].weight;
    for (const char *p : evidence)
        if (m.n_evidence < 8) m.evidence[m.n_evidence++] = sig_of(r, p);
    snprintf(m.version, sizeof m.version, "%s", version);
    snprintf(m.source_path, sizeof m.source_path, "%s", source);
    return m;
}

const char *const ABC_SHA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The scan that the reference document describes: FreeRTOS with a version,
// lwIP without.
inline std::vector<component_match> example_matches() {
    return {
        make_match(rule_named("FreeRTOS"), 13,
                   {"xTaskCreate", "vTaskStartScheduler", "pvPortMalloc", "vTaskDelay", "vTask"}, "10.4.6",
                   "/home/ci/fw/lib/FreeRTOS-Kernel-10.4.6/tasks.c"),
        make_match(rule_named("lwIP"), 6, {"lwip_init", "pbuf_alloc"}),
    };
}

inline report_subject example_subject() {
    return report_subject{"D:\\fw\\build\\sensor.elf", ABC_SHA, 482304, 0x28, 2817, 1930};
}

// Sets SOURCE_DATE_EPOCH (or unsets it for null) for one scope.
class EpochGuard {
public:
    explicit EpochGuard(const char *value) {
        const char *old = getenv("SOURCE_DATE_EPOCH");
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            setenv("SOURCE_DATE_EPOCH", value, 1);
        else
            unsetenv("SOURCE_DATE_EPOCH");
    }
    ~EpochGuard() {
        if (had_)
            setenv("SOURCE_DATE_EPOCH", old_.c_str(), 1);
        else
            unsetenv("SOURCE_DATE_EPOCH");
    }

private:
    bool had_ = false;
    std::string old_;
};

// Path of one of the shared checking scripts, or "" when this machine has
// none (the callers skip then).
inline std::string tool(const char *name) {
    std::string path = std::string(KESTRUM_TOOLS_DIR) + "/" + name;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// Runs a command; returns its exit status and appends its output to *log.
inline int run(const std::string &cmd, std::string *log) {
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) log->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace report_test
