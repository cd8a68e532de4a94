// kestrum-cli against a hostile command line and its files: an -o folder
// that holds the inputs, many inputs of one name, a rule file that is a
// pipe nothing writes to, standard input named twice, malformed shares
// and mail addresses, a dangling link as the -o folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "elf_builder.h"

using namespace cli_test;

namespace {

// A small image the scan analyses: zlib by its names.
const std::vector<uint8_t> &small_image() {
    static const std::vector<uint8_t> bytes = [] {
        ElfBuilder b;
        b.add_symbols({"zlibVersion", "inflateInit_", "deflateInit_", "adler32", "inflateEnd", "app_main"});
        return b.build();
    }();
    return bytes;
}

std::string image_bytes() { return std::string(small_image().begin(), small_image().end()); }

// Files and folders a test makes, removed in the reverse order.
struct Tree {
    TempDir root;
    std::vector<std::string> made;
    ~Tree() {
        for (auto it = made.rbegin(); it != made.rend(); ++it) remove(it->c_str());
    }
    std::string folder(const std::string &rel) {
        const std::string p = root / rel;
        if (mkdir(p.c_str(), 0755) == 0) made.push_back(p);
        return p;
    }
    std::string file(const std::string &rel, const std::string &bytes) {
        const std::string p = root / rel;
        spit(p, bytes);
        made.push_back(p);
        return p;
    }
    // The names in folder rel, sorted; each is removed with the tree.
    std::vector<std::string> names(const std::string &rel) {
        std::vector<std::string> v;
        const std::string p = root / rel;
        if (DIR *d = opendir(p.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                v.push_back(n);
                if (std::find(made.begin(), made.end(), p + "/" + n) == made.end()) made.push_back(p + "/" + n);
            }
            closedir(d);
        }
        std::sort(v.begin(), v.end());
        return v;
    }
};

}  // namespace

// `-o io io`: the report of io/a.elf would be io/a.txt, itself an ELF input
// of the run. Refused before any scan, as `-o fw.elf fw.elf` is, and
// nothing in the folder changes.
TEST(CliManyInputs, NoReportReplacesAnInputOfTheRun) {
    Tree t;
    const std::string io = t.folder("io");
    t.file("io/a.elf", image_bytes());
    const std::string txt = t.file("io/a.txt", image_bytes());
    t.folder("other");
    const std::string hard = t.root / "other/b.txt";
    ASSERT_EQ(link((io + "/a.elf").c_str(), hard.c_str()), 0);
    t.made.push_back(hard);
    struct refusal {
        std::vector<std::string> args;
        std::string input, target;
    };
    const std::vector<refusal> cases = {
        {{"-o", io, io}, io + "/a.elf", io + "/a.txt"},
        // The input named beside the folder, the input a hard link.
        {{"-o", io, io + "/a.elf", txt}, io + "/a.elf", io + "/a.txt"},
        {{"-o", t.root / "other", io + "/a.elf", t.root / "other/b"}, t.root / "other/b", t.root / "other/b.txt"},
    };
    spit(t.root / "other/b", image_bytes());
    t.made.push_back(t.root / "other/b");
    for (const refusal &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, CLI_USAGE) << r.err;
        EXPECT_EQ(r.err, "error: the report of '" + c.input + "' would replace '" + c.target +
                             "', a file being scanned; name another folder for -o\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(slurp(txt), image_bytes());
        EXPECT_EQ(slurp(hard), image_bytes());
        EXPECT_EQ(t.names("io"), (std::vector<std::string>{"a.elf", "a.txt"}));
    }
    // A folder of its own for the reports: both written, each naming its input.
    Result r = run({"-o", t.root / "out", io});
    EXPECT_EQ(r.status, 0) << r.err;
    t.made.push_back(t.root / "out");
    EXPECT_EQ(t.names("out"), (std::vector<std::string>{"a.txt", "a.txt.txt"}));
    EXPECT_EQ(slurp(t.root / "out/a.txt"), "=== " + io + "/a.elf ===\n" + run({io + "/a.elf"}).out);
}

// Report names stay those of the first free "-N" for any mix of names,
// however many inputs share one (the cost is measured in bench/crafted.sh).
TEST(CliManyInputs, ReportNamesAreTheFirstFreeOnes) {
    Tree t;
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"d1", "fw.elf"}, {"d2", "fw-2.elf"}, {"d3", "fw.elf"}, {"d4", "fw.elf"}, {"d5", "fw-2.elf"},
        {"d6", "fw-3"},   {"d7", "fw.elf"},   {"d8", ".elf"},   {"d9", ".elf"},
    };
    std::vector<std::string> args = {"-f", "cyclonedx", "-o", t.root / "out"};
    for (const auto &in : inputs) {
        t.folder(in.first);
        args.push_back(t.file(in.first + "/" + in.second, image_bytes()));
    }
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    t.made.push_back(t.root / "out");
    // In input order: fw, fw-2 (its own), fw-3, fw-4, fw-2-2, fw-3 taken
    // so fw-3-2, fw-5, .elf (nothing before the ".elf"), .elf-2.
    EXPECT_EQ(t.names("out"),
              (std::vector<std::string>{".elf-2.cyclonedx.json", ".elf.cyclonedx.json", "fw-2-2.cyclonedx.json", "fw-2.cyclonedx.json", "fw-3-2.cyclonedx.json",
                                        "fw-3.cyclonedx.json", "fw-4.cyclonedx.json", "fw-5.cyclonedx.json",
                                        "fw.cyclonedx.json"}));
    // fw-3-2 is the report of d6/fw-3: the one of d3/fw.elf took fw-3.
    EXPECT_NE(slurp(t.root / "out/fw-3-2.cyclonedx.json").find("\"name\": \"fw-3\""), std::string::npos);
}

// Each message of the command line and its files says what is wrong.
TEST(CliMessages, HostileArgumentsGetTrueMessages) {
    Tree t;
    const std::string fw = t.file("fw.elf", image_bytes());
    const std::string bad_share = "the share is a number from 0 to 100 such as 30 or 12.5, not ";
    struct message_case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<message_case> cases = {
        {{"-", "-"}, CLI_USAGE,
         "error: standard input can be read only once, but is named more than once (- or /dev/stdin)\n"},
        {{"-", fw, "/dev/stdin"}, CLI_USAGE,
         "error: standard input can be read only once, but is named more than once (- or /dev/stdin)\n"},
        {{"--fail-on", "unattributed>.%", fw}, CLI_USAGE, "error: --fail-on 'unattributed>.%': " + bad_share + "'.'\n"},
        {{"--fail-on", "unattributed>%", fw}, CLI_USAGE, "error: --fail-on 'unattributed>%': " + bad_share + "''\n"},
        {{"--fail-on", "unattributed>5.%", fw}, CLI_USAGE, "error: --fail-on 'unattributed>5.%': " + bad_share + "'5.'\n"},
        {{"--fail-on", "unattributed>.5%", fw}, CLI_USAGE, "error: --fail-on 'unattributed>.5%': " + bad_share + "'.5'\n"},
        {{"--fail-on", "unattributed>1.2.3%", fw}, CLI_USAGE,
         "error: --fail-on 'unattributed>1.2.3%': " + bad_share + "'1.2.3'\n"},
        {{"--fail-on", "unattributed>50,5%", fw}, CLI_USAGE,
         "error: --fail-on 'unattributed>50,5%': a share is written with a full stop (unattributed>50.5%); a comma "
         "separates gates\n"},
        {{"--fail-on", "conflict,unattributed>0,25%,near-miss", fw}, CLI_USAGE,
         "error: --fail-on 'unattributed>0,25%': a share is written with a full stop (unattributed>0.25%); a comma "
         "separates gates\n"},
        {{"--fail-on", "unattributed>50", fw}, CLI_USAGE,
         "error: unknown gate 'unattributed>50' for --fail-on (use unversioned, near-miss, conflict or "
         "unattributed>N%)\n"},
        // Well formed, and the share still read as before.
        {{"--fail-on", "unattributed>99.5%", fw}, CLI_OK, ""},
        {{"--fail-on", "unattributed>0%", fw}, CLI_GATE, "gate: " + fw + ": unattributed: 16.67% of the symbols, above 0.00%\n"},
    };
    for (const message_case &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        if (c.status == CLI_USAGE) {
            EXPECT_EQ(r.out, "");
        }
    }
}

// A rule file that is a named pipe no program writes to is refused at once
// (the run used to wait for ever); one that a program writes is read; a
// device is refused.
TEST(CliMessages, RuleFilesThatArePipesOrDevices) {
    Tree t;
    const std::string fw = t.file("fw.elf", image_bytes());
    const std::string fifo = t.root / "rules.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    t.made.push_back(fifo);
    // timeout ends a run that waits: status 124 instead of a hung test.
    Result r = run_program("/usr/bin/timeout", {"20", KESTRUM_CLI, "--rules", fifo, fw});
    EXPECT_EQ(r.status, CLI_USAGE);
    EXPECT_EQ(r.err, fifo + ": nothing came through this pipe: no program was writing to it, or what wrote to it "
                            "wrote nothing\n");
    r = run_program("/usr/bin/timeout", {"20", KESTRUM_CLI, "--rules", "/dev/zero", fw});
    EXPECT_EQ(r.status, CLI_USAGE);
    EXPECT_EQ(r.err, "/dev/zero: cannot open the rule file: not a file or a pipe\n");
    r = run_program("/usr/bin/timeout", {"20", KESTRUM_CLI, "--rules", t.root.path, fw});
    EXPECT_EQ(r.status, CLI_USAGE);
    EXPECT_EQ(r.err, t.root.path + ": cannot open the rule file: Is a directory\n");
    // A pipe with a writer: its rules are read to the end.
    r = run_program("/bin/sh", {"-c", "printf '{\"kestrum_rules\": 1, \"components\": []}' | /usr/bin/timeout 20 '" +
                                          std::string(KESTRUM_CLI) + "' --rules /dev/stdin '" + fw + "'"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, run({fw}).out);
}

// A dangling link named as the -o folder of several files is written
// through, as for one report: the folder is made where it points.
TEST(CliOutputs, ADanglingLinkAsTheFolderIsWrittenThrough) {
    Tree t;
    const std::string a = t.file("a.elf", image_bytes()), b = t.file("b.elf", image_bytes());
    const std::string link = t.root / "reports";
    ASSERT_EQ(symlink("real", link.c_str()), 0);
    t.made.push_back(link);
    Result r = run({"-o", link, a, b});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(t.names("real"), (std::vector<std::string>{"a.txt", "b.txt"}));
    t.made.insert(t.made.begin() + 3, t.root / "real");  // removed after its files, before the link
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Pointing where no folder can be made: the system's reason, and where.
    const std::string deep = t.root / "deep";
    ASSERT_EQ(symlink("missing/real", deep.c_str()), 0);
    t.made.push_back(deep);
    r = run({"-o", deep, a, b});
    EXPECT_EQ(r.status, CLI_WRITE_FAILED);
    EXPECT_EQ(r.err, "error: cannot write '" + deep + "' (a link to '" + t.root.path +
                         "/missing/real'): No such file or directory\n");
}
