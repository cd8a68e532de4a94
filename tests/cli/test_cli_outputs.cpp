// Output targets that must not lose data: descriptors named as files
// (/dev/stdout, /proc/self/fd/N), the scanned file itself, files the user
// could not have written, dangling links, and an interrupted write.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>

#include "cli_test_support.h"
#include "core/safe_write.h"
#include "elf_builder.h"

using namespace cli_test;

namespace {

const std::string &fixture() {
    static const std::string path = [] {
        ElfBuilder b;
        b.add_string("/src/zlib-1.2.13/deflate.c");
        b.add_symbols({"zlibVersion", "inflateInit_", "deflateInit_", "adler32", "inflateEnd", "app_main",
                       "app_tick", "\x1b[2J\x1b[H_clear", "\xe2\x80\xae" "evil_name", "evil_other"});
        return write_temp_file("outputs-fixture.elf", b.build());
    }();
    return path;
}

// What `-f cyclonedx` writes for the fixture, through a plain file.
std::string sbom() {
    TempDir dir;
    Result r = run_program(KESTRUM_CLI, {"-f", "cyclonedx", "-o", dir / "x.json", fixture()}, "",
                           {"SOURCE_DATE_EPOCH=1738311300"});
    EXPECT_EQ(r.status, 0) << r.err;
    return slurp(dir / "x.json");
}

Result shell(const std::string &script) {
    return run_program("/bin/sh", {"-c", script}, "", {"SOURCE_DATE_EPOCH=1738311300"});
}

ino_t inode(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// Descriptors named as files are written where they stand: what the shell
// wrote before and after stays, and the log is never replaced.
TEST(CliOutputs, DescriptorsNamedAsFilesAreWrittenInPlace) {
    const std::string doc = sbom();
    ASSERT_GT(doc.size(), 100u);
    const std::string cli = KESTRUM_CLI, fw = fixture();
    for (const char *target : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        SCOPED_TRACE(target);
        TempDir dir;
        const std::string log = dir / "job.log";
        Result r = shell("{ echo before; '" + cli + "' -f cyclonedx -o " + target + " '" + fw + "'; echo after; } > '" +
                         log + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(log), "before\n" + doc + "after\n");
        EXPECT_EQ(dir.names().size(), 1u);

        // Appended to a log that already holds lines.
        spit(log, "old line\n");
        const ino_t before = inode(log);
        r = shell("'" + cli + "' -f cyclonedx -o " + target + " '" + fw + "' >> '" + log + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(log), "old line\n" + doc);
        EXPECT_EQ(inode(log), before);
    }
    TempDir dir;
    Result r = shell("'" + cli + "' -f cyclonedx -o /dev/stderr '" + fw + "' 2> '" + (dir / "err") + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(dir / "err"), doc);
}

TEST(CliOutputs, TheScannedFileIsNeverTheOutput) {
    TempDir dir;
    const std::string fw = dir / "fw.elf", link = dir / "link.elf", hard = dir / "hard.elf";
    spit(fw, slurp(fixture()));
    ASSERT_EQ(symlink(fw.c_str(), link.c_str()), 0);
    ASSERT_EQ(::link(fw.c_str(), hard.c_str()), 0);
    const std::string bytes = slurp(fw);
    for (const std::string &out : {fw, link, hard, dir.path + "/./fw.elf"}) {
        SCOPED_TRACE(out);
        Result r = run_program(KESTRUM_CLI, {"-f", "cyclonedx", "-o", out, fw});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: '" + out + "' is the file being scanned; name another output file\n");
        EXPECT_EQ(slurp(fw), bytes);
        EXPECT_EQ(dir.names().size(), 3u);  // no temporary file
    }
    // The routine itself refuses it too (the window's save).
    auto nothing = [](FILE *f, const void *) { fputs("x", f); };
    EXPECT_EQ(safe_write(fw.c_str(), link.c_str(), nothing, nullptr), SAFE_WRITE_SAME_AS_INPUT);
    EXPECT_EQ(slurp(fw), bytes);
}

// A link, dangling or not, is written through as a shell redirection does.
TEST(CliOutputs, LinksAreWrittenThrough) {
    const std::string doc = sbom();
    TempDir dir;
    const std::string link = dir / "report.json", target = dir / "real.json";
    ASSERT_EQ(symlink("real.json", link.c_str()), 0);  // dangling, relative
    Result r = run_program(KESTRUM_CLI, {"-f", "cyclonedx", "-o", link, fixture()}, "",
                           {"SOURCE_DATE_EPOCH=1738311300"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(target), doc);
    // Again, now that it points at a file: replaced through the link.
    spit(target, "old");
    r = run_program(KESTRUM_CLI, {"-f", "cyclonedx", "-o", link, fixture()}, "", {"SOURCE_DATE_EPOCH=1738311300"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(target), doc);
    EXPECT_EQ(dir.names().size(), 2u);
}

// In a folder anyone may write to, a user replaces only files they could
// have opened for writing; the rename alone would need only the folder.
TEST(CliOutputs, OnlyFilesTheUserCouldWriteAreReplaced) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const std::string readonly = dir / "readonly.json", theirs = dir / "theirs.json", shared = dir / "shared.json";
    const std::string fw = dir / "fw.elf";  // where the other user can read it
    spit(fw, slurp(fixture()));
    chmod(fw.c_str(), 0644);
    spit(readonly, "keep me");
    spit(theirs, "keep me too");
    spit(shared, "replace me");
    chmod(readonly.c_str(), 0444);
    chmod(theirs.c_str(), 0644);
    chmod(shared.c_str(), 0666);
    const bool root = geteuid() == 0;
    // As root the files stay root's and the run is a user's; otherwise the
    // files are the user's own, and the read-only one is the case.
    const uid_t user = root ? 65534 : geteuid();
    // The other user runs a copy of the program: the build tree may lie
    // where only root can reach it (/root on a fresh machine).
    TempDir bin;
    ASSERT_EQ(chmod(bin.path.c_str(), 0755), 0);
    const std::string cli = bin / "kestrum-cli";
    spit(cli, slurp(KESTRUM_CLI));
    ASSERT_EQ(chmod(cli.c_str(), 0755), 0);
    const std::vector<std::pair<std::string, int>> rows = {
        {readonly, 3}, {theirs, root ? 3 : 0}, {shared, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.first);
        const std::string before = slurp(row.first);
        struct stat was;
        ASSERT_EQ(stat(row.first.c_str(), &was), 0);
        pid_t pid = fork();
        if (pid == 0) {
            if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(user) != 0)) _exit(99);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(cli.c_str(), "kestrum-cli", "-f", "cyclonedx", "-o", row.first.c_str(), fw.c_str(), (char *)nullptr);
            _exit(98);
        }
        int ws = 0;
        waitpid(pid, &ws, 0);
        ASSERT_TRUE(WIFEXITED(ws));
        EXPECT_EQ(WEXITSTATUS(ws), row.second);
        struct stat now;
        ASSERT_EQ(stat(row.first.c_str(), &now), 0);
        if (row.second == 3) {
            EXPECT_EQ(slurp(row.first), before);
            EXPECT_EQ(now.st_ino, was.st_ino);
            EXPECT_EQ(now.st_uid, was.st_uid);
        } else {
            EXPECT_NE(slurp(row.first), before);
            EXPECT_EQ(now.st_mode & 07777, was.st_mode & 07777);
        }
    }
    EXPECT_EQ(dir.names().size(), 4u);
    if (!root) return;
    // The message names the system's reason.
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(user) != 0) _exit(99);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT, 0666);
        dup2(err, 2);
        execl(cli.c_str(), "kestrum-cli", "-o", readonly.c_str(), fw.c_str(), (char *)nullptr);
        _exit(98);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    EXPECT_EQ(slurp(dir / "err"), "error: cannot write '" + readonly + "': Permission denied\n");
}

// SIGINT, SIGTERM and SIGHUP during a write remove the temporary file; the
// old report stays as it was.
TEST(CliOutputs, AnInterruptedWriteLeavesNoTemporaryFile) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        const std::string out = dir / "report.json";
        spit(out, "the old report");
        pid_t pid = fork();
        if (pid == 0) {
            signal(sig, SIG_DFL);
            auto interrupted = [](FILE *f, const void *ctx) {
                fputs("half a report", f);
                fflush(f);
                raise(*static_cast<const int *>(ctx));
            };
            safe_write(out.c_str(), nullptr, interrupted, &sig);
            _exit(0);
        }
        int ws = 0;
        waitpid(pid, &ws, 0);
        ASSERT_TRUE(WIFSIGNALED(ws));
        EXPECT_EQ(WTERMSIG(ws), sig);
        EXPECT_EQ(slurp(out), "the old report");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"report.json"});
    }
}

// Without a display the desktop application cannot start: status 4, as
// the help documents, not the 1 of a malformed command line.
TEST(CliMessages, GuiWithoutADisplayIsStatus4) {
    const std::string cli = KESTRUM_CLI;
    const std::string app = cli.substr(0, cli.rfind('/')) + "/../app/kestrum";
    if (access(app.c_str(), X_OK) != 0) GTEST_SKIP() << "the desktop program is not built";
    // GTK and fontconfig keep what they loaded when the display cannot be
    // opened; under LeakSanitizer that would replace the status being tested.
    Result r = run_program(cli, {"--gui", fixture()}, "",
                           {"DISPLAY=", "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
}

// A SOURCE_DATE_EPOCH that is not a number is read as before, with a
// warning that names the time the documents state.
TEST(CliMessages, MalformedSourceDateEpochIsNamed) {
    const struct {
        const char *env, *warning;
    } rows[] = {
        {"SOURCE_DATE_EPOCH=1700000000", ""},
        {"SOURCE_DATE_EPOCH=abc",
         "warning: SOURCE_DATE_EPOCH 'abc' is not a number of seconds; the documents state 1970-01-01T00:00:00Z\n"},
        {"SOURCE_DATE_EPOCH=1e9",
         "warning: SOURCE_DATE_EPOCH '1e9' is not a number of seconds; the documents state 1970-01-01T00:00:01Z\n"},
        {"SOURCE_DATE_EPOCH=1700000000abc",
         "warning: SOURCE_DATE_EPOCH '1700000000abc' is not a number of seconds; the documents state "
         "2023-11-14T22:13:20Z\n"},
    };
    for (const auto &row : rows) {
        Result r = run_program(KESTRUM_CLI, {"-f", "html", fixture()}, "", {row.env});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, row.warning) << row.env;
        // The text report states no time.
        r = run_program(KESTRUM_CLI, {fixture()}, "", {row.env});
        EXPECT_EQ(r.err, "") << row.env;
    }
}

// The documents name the file by the last part of the whole path, also
// past the 1,024 bytes the record keeps.
TEST(CliMessages, FileNameFromTheWholePath) {
    TempDir dir;
    std::string deep = dir.path;
    std::vector<std::string> made;
    while (deep.size() < 1100) {
        deep += "/" + std::string(100, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
        made.push_back(deep);
    }
    const std::string fw = deep + "/the-firmware.elf";
    spit(fw, slurp(fixture()));
    Result r = run_program(KESTRUM_CLI, {"-f", "cyclonedx", fw}, "", {"SOURCE_DATE_EPOCH=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"name\": \"the-firmware.elf\""), std::string::npos);
    unlink(fw.c_str());
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
}
