// Program entry: walks the command line and hands over to the desktop
// application. The options of the console tool are accepted for
// compatibility and have no effect; nothing is written to standard output.
#include <cstdio>
#include <cstring>

#include "gui/gui_entry.h"

static const char HELP[] =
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

static int is(const char *arg, const char *a, const char *b) {
    return strcmp(arg, a) == 0 || strcmp(arg, b) == 0;
}

int main(int argc, char **argv) {
    if (argc <= 1) return gui_main(argc, argv, nullptr);
    const char *path = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (is(arg, "-h", "--help")) {
            fputs(HELP, stderr);
            return 0;
        }
        if (is(arg, "-v", "-s") || is(arg, "--no-unknown", "--gui")) continue;
        int takes_value = is(arg, "-f", "--format") ? 'f' : is(arg, "-o", "--output") ? 'o' : 0;
        if (takes_value) {
            // The value is skipped unread: "-f -h" asks for no help.
            if (i + 1 >= argc) {
                fprintf(stderr, "error: -%c needs a value\n", takes_value);
                return 1;
            }
            i++;
            continue;
        }
        path = arg;
        if (arg[0] == '-' && arg[1] != 0) {
            fprintf(stderr, "error: unknown option '%s'\n", arg);
            return 1;
        }
    }
    return gui_main(argc, argv, path);
}
