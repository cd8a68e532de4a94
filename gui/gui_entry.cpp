/*
 * Passes the file path from the command line to the desktop window.
 */
#include "gui/gui_entry.h"

#include "gui/gui_win32.h"

int gui_main(int argc, char **argv, const char *path) {
    (void)argc;
    (void)argv;
    return gui_win32_run(path);
}
