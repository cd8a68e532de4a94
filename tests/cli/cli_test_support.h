// Helpers for the kestrum-cli tests: running the front end in-process on
// captured streams, running the built program with its real streams, and
// small file utilities.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/cli.h"

namespace cli_test {

inline std::string read_stream(FILE *f) {
    std::string s;
    fflush(f);
    long n = ftell(f);
    if (n > 0) {
        s.resize((size_t)n);
        rewind(f);
        if (fread(&s[0], 1, s.size(), f) != s.size()) s = "<read failed>";
    }
    return s;
}

inline std::string slurp(const std::string &path) {
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

inline void spit(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

struct Result {
    int status = -1;
    std::string out, err;
};

// cli_run in this process, on captured standard streams.
inline Result run(std::vector<std::string> args) {
    args.insert(args.begin(), "kestrum-cli");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    FILE *out = tmpfile(), *err = tmpfile();
    Result r;
    if (!out || !err) return r;
    r.status = cli_run((int)args.size(), argv.data(), out, err);
    r.out = read_stream(out);
    r.err = read_stream(err);
    fclose(out);
    fclose(err);
    return r;
}

// The built program, its standard output going to stdout_path (a file or a
// device) and its standard error captured. env entries are "NAME=value".
inline Result run_program(const std::string &program, const std::vector<std::string> &args,
                          const std::string &stdout_path = "", const std::vector<std::string> &env = {}) {
    Result r;
    char out_tmpl[] = "/tmp/kestrum-cli-out.XXXXXX";
    char err_tmpl[] = "/tmp/kestrum-cli-err.XXXXXX";
    int out_fd = stdout_path.empty() ? mkstemp(out_tmpl) : open(stdout_path.c_str(), O_WRONLY);
    int err_fd = mkstemp(err_tmpl);
    if (out_fd < 0 || err_fd < 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        for (const auto &e : env) putenv(strdup(e.c_str()));
        std::vector<char *> argv;
        argv.push_back(strdup(program.c_str()));
        for (const auto &a : args) argv.push_back(strdup(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    close(out_fd);
    close(err_fd);
    if (stdout_path.empty()) {
        r.out = slurp(out_tmpl);
        unlink(out_tmpl);
    }
    r.err = slurp(err_tmpl);
    unlink(err_tmpl);
    return r;
}

// A fresh folder for one test, removed with what it holds.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/kestrum-cli-test.XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir() {
        if (path.empty()) return;
        for (const auto &n : names()) unlink((path + "/" + n).c_str());
        rmdir(path.c_str());
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> v;
        DIR *d = opendir(path.c_str());
        if (!d) return v;
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") v.push_back(n);
        }
        closedir(d);
        return v;
    }
};

// Sets SOURCE_DATE_EPOCH for one test so the reports' timestamps are fixed.
struct PinnedEpoch {
    explicit PinnedEpoch(const char *value = "1738311300") { setenv("SOURCE_DATE_EPOCH", value, 1); }
    ~PinnedEpoch() { unsetenv("SOURCE_DATE_EPOCH"); }
};

inline bool is_char_device(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// Runs the CycloneDX validator on a file; skips when the tools are absent.
inline std::string validator() {
    std::string v = std::string(KESTRUM_TOOLS_DIR) + "/validate-cyclonedx";
    return access(v.c_str(), X_OK) == 0 ? v : "";
}

}  // namespace cli_test
