// Program entry: walks the command line and hands over to the desktop
// application. The options of the console tool are accepted for
// compatibility and have no effect; nothing is written to standard output.
#include <cstdio>
#include <cstring>

#include "gui/gui_entry.h"
#include "report/formats.h"
#include "base/visible_text.h"

static int is(const char *arg, const char *a, const char *b) {
    return strcmp(arg, a) == 0 || strcmp(arg, b) == 0;
}

int main(int argc, char **argv) {
    if (argc <= 1) return gui_main(argc, argv, nullptr);
    const char *path = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (is(arg, "-h", "--help")) {
            fputs(output_help_text("kestrum", 0).c_str(), stderr);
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
            fprintf(stderr, "error: unknown option '%s'\n", visible_text(arg).c_str());
            return 1;
        }
    }
    return gui_main(argc, argv, path);
}
