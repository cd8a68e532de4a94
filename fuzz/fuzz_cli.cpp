// The command-line walks of both front ends on arbitrary argument lists:
// the input is split into arguments at NUL and newline bytes. The desktop
// program's main runs against a stand-in for the desktop application; the
// console front end's walk and its whole run (scan and report) are
// exercised on files in a private temp folder, and whatever the input names
// as an output is redirected into it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/cli.h"
#include "cli/inputs.h"
#include "elf_builder.h"
#include "gui/gui_entry.h"

// app/main.cpp's main, compiled under this name for the fuzz target.
int kestrum_app_main(int argc, char **argv);

namespace {

const int GUI_STATUS = 77;

int g_argc;
char **g_argv;
bool g_gui_called;
const char *g_gui_path;
FILE *g_null;
std::string g_dir, g_out;

void check(bool cond) {
    if (!cond) abort();
}

bool is_arg(const char *p) {
    for (int i = 1; i < g_argc; i++)
        if (p == g_argv[i]) return true;
    return false;
}

void put_file(const std::string &name, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen((g_dir + "/" + name).c_str(), "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Removes what the runs left in the private folder: regular files only,
// and the folder that -o with several files makes.
void clean_up() {
    if (DIR *o = opendir(g_out.c_str())) {
        while (dirent *e = readdir(o))
            if (e->d_type == DT_REG) unlink((g_out + "/" + e->d_name).c_str());
        closedir(o);
        rmdir(g_out.c_str());
    }
    DIR *d = opendir(g_dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string p = g_dir + "/" + e->d_name;
        if (e->d_type == DT_REG) unlink(p.c_str());
    }
    closedir(d);
    rmdir(g_dir.c_str());
}

}  // namespace

// The stand-in for the desktop application.
int gui_main(int argc, char **argv, const char *path) {
    check(argc == g_argc && argv == g_argv);
    check(path == nullptr || is_arg(path));
    g_gui_called = true;
    g_gui_path = path;
    return GUI_STATUS;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/kestrum-fuzz-cli.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_dir = tmpl;
    g_out = g_dir + "/out";
    ElfBuilder b;
    b.add_string("/src/FreeRTOS-Kernel-V10.4.3/tasks.c");
    b.add_symbols({"xTaskCreate", "vTaskStartScheduler", "vTaskSwitchContext", "sensor_init", "sensor_read"});
    put_file("fw.elf", b.build());
    put_file("stripped.elf", ElfBuilder::bare_header());
    put_file("a.elf", {'n', 'o', 't'});
    atexit(clean_up);
    g_null = fopen("/dev/null", "wb");
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    // Arguments: the program name, then the input cut at NUL and newline.
    std::vector<std::string> args{"kestrum"};
    std::string cur;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0 || data[i] == '\n') {
            args.push_back(cur);
            cur.clear();
        } else {
            cur.push_back((char)data[i]);
        }
    }
    if (size > 0) args.push_back(cur);
    // The seed names of the private folder's files stand for those files.
    // (The fuzzer's own working folder holds its corpus, so the target
    // never changes folder.)
    for (size_t i = 1; i < args.size(); i++)
        if (args[i] == "fw.elf" || args[i] == "stripped.elf" || args[i] == "a.elf") args[i] = g_dir + "/" + args[i];
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    g_argc = (int)args.size();
    g_argv = argv.data();

    // The desktop program's walk.
    g_gui_called = false;
    g_gui_path = nullptr;
    int status = kestrum_app_main(g_argc, g_argv);
    check(status == 0 || status == 1 || status == GUI_STATUS);
    check(g_gui_called == (status == GUI_STATUS));

    // The console front end: its walk knows the GNU forms the desktop
    // program's does not ("-vs", "--format=html", "--"), so the two agree
    // only in that neither crashes and every text handed on is an argument.
    cli_options o;
    int parsed = cli_parse(g_argc, g_argv, &o, g_null, g_null);
    check(parsed == -1 || parsed == 0 || parsed == 1);
    if (parsed != -1) return 0;
    check(o.path == nullptr || is_arg(o.path));
    for (const char *in : o.inputs) check(is_arg(in));

    // The whole console run, unless it would start the desktop program.
    // Every output goes into the private folder, and neither standard input
    // nor a folder tree of the machine is read: those inputs stand for the
    // private folder.
    if (o.gui) return 0;
    if (o.output != nullptr) o.output = g_out.c_str();
    for (const char *&in : o.inputs)
        if (strcmp(in, "-") == 0 || cli_is_folder(in)) in = g_dir.c_str();
    clearerr(g_null);
    int rc = cli_run_options(&o, g_argv[0], g_null, g_null, g_null);
    check(rc == 0 || rc == 1 || rc == 2 || rc == 3 || rc == 5);
    return 0;
}
