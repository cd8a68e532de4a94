// The command-line walk of the program entry, with a stand-in for the
// desktop application that records what it was handed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/gui_entry.h"

int kestrum_app_main(int argc, char **argv);  // app/main.cpp, renamed for this test

namespace {
int g_calls;
bool g_path_null;
std::string g_path;
}  // namespace

int gui_main(int, char **, const char *path) {
    g_calls++;
    g_path_null = path == nullptr;
    g_path = path ? path : "";
    return 0;
}

namespace {

struct walk {
    int status;
    std::string err;
};

walk run(std::vector<std::string> args) {
    args.insert(args.begin(), "kestrum");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    g_calls = 0;
    g_path_null = false;
    g_path.clear();
    testing::internal::CaptureStderr();
    int status = kestrum_app_main((int)args.size(), argv.data());
    return {status, testing::internal::GetCapturedStderr()};
}

const char NULL_PATH[] = "<null>";

struct row {
    std::vector<std::string> args;
    int status;
    const char *path;  // handed to the application; nullptr: not started
    const char *err;   // exact standard error, or nullptr for the help text
};

const row ROWS[] = {
    {{}, 0, NULL_PATH, ""},
    {{"fw.elf"}, 0, "fw.elf", ""},
    {{"a.elf", "b.elf"}, 0, "b.elf", ""},
    {{"-f", "html", "fw.elf"}, 0, "fw.elf", ""},
    {{"-v", "-s", "--no-unknown", "--gui", "fw.elf"}, 0, "fw.elf", ""},
    {{"--format", "x", "--output", "y"}, 0, NULL_PATH, ""},
    {{"-f"}, 1, nullptr, "error: -f needs a value\n"},
    {{"fw.elf", "--format"}, 1, nullptr, "error: -f needs a value\n"},
    {{"--output"}, 1, nullptr, "error: -o needs a value\n"},
    {{"-o"}, 1, nullptr, "error: -o needs a value\n"},
    {{"-x"}, 1, nullptr, "error: unknown option '-x'\n"},
    {{"-vs"}, 1, nullptr, "error: unknown option '-vs'\n"},
    {{"--format=html"}, 1, nullptr, "error: unknown option '--format=html'\n"},
    {{"-H"}, 1, nullptr, "error: unknown option '-H'\n"},
    // An option that would act on the terminal is quoted in its visible form.
    {{"-\x1b]0;PWNED\x07"}, 1, nullptr, "error: unknown option '-\\x1b]0;PWNED\\x07'\n"},
    {{"-x", "-h"}, 1, nullptr, "error: unknown option '-x'\n"},
    {{"-"}, 0, "-", ""},
    {{""}, 0, "", ""},
    {{"fw.elf", ""}, 0, "", ""},
    {{"-f", "-h"}, 0, NULL_PATH, ""},
    {{"-o", "-zz", "fw.elf"}, 0, "fw.elf", ""},
    {{"fw.elf", "-h"}, 0, nullptr, nullptr},
    {{"-h", "-x"}, 0, nullptr, nullptr},
    {{"--help"}, 0, nullptr, nullptr},
};

const char HELP[] =
    "kestrum 1.0.0 - firmware component scanner by Halvorne\n"
    "\n"
    "Reads a firmware ELF, identifies the third-party libraries linked\n"
    "into it, and emits a CycloneDX software bill of materials.\n"
    "\n"
    "Usage: kestrum [options] <firmware.elf>\n"
    "\n"
    "Options:\n"
    "  -f, --format <fmt>   text (default), html, or cyclonedx\n"
    "  -o, --output <file>  write to file instead of stdout\n"
    "  -v                   also list ELF sections\n"
    "      --no-unknown     hide the unidentified-symbols section\n"
    "  -s                   dump every symbol found\n"
    "  -h, --help           this message\n"
    "\n"
    "      --gui            open the desktop application\n"
    "\n"
    "Give it the unstripped .elf from your build directory. A stripped\n"
    "image carries no symbol table and cannot be analysed this way.\n";

TEST(AppArgs, WalkTable) {
    for (const row &r : ROWS) {
        std::string label;
        for (const auto &a : r.args) label += "[" + a + "]";
        SCOPED_TRACE(label);
        walk w = run(r.args);
        EXPECT_EQ(w.status, r.status);
        EXPECT_EQ(w.err, r.err ? std::string(r.err) : std::string(HELP));
        if (!r.path) {
            EXPECT_EQ(g_calls, 0);
        } else {
            EXPECT_EQ(g_calls, 1);
            bool want_null = r.path == NULL_PATH;
            EXPECT_EQ(g_path_null, want_null);
            if (!want_null) {
                EXPECT_EQ(g_path, r.path);
            }
        }
    }
}

TEST(AppArgs, HelpTextShape) {
    walk w = run({"-h"});
    ASSERT_EQ(w.err, HELP);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = w.err.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(w.err.substr(start, nl - start));
    EXPECT_EQ(start, w.err.size());  // every line ends with a break
    ASSERT_EQ(lines.size(), 19u);
    for (int empty : {2, 5, 7, 15, 17}) EXPECT_TRUE(lines[empty - 1].empty()) << empty;
    for (int opt : {9, 10, 11, 12, 13, 14, 16}) {
        const std::string &l = lines[opt - 1];
        ASSERT_GT(l.size(), 24u) << l;
        EXPECT_NE(l[23], ' ') << l;  // description starts at the 24th character
        EXPECT_EQ(l[22], ' ') << l;
        EXPECT_EQ(l.substr(0, 2), "  ") << l;
    }
}

}  // namespace
