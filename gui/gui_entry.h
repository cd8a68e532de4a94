// Hand-over from the command line to the desktop application.
#pragma once

// argc and argv are passed along but not used; path is the file to scan
// once the window is shown, or null. Returns the process's exit status.
int gui_main(int argc, char **argv, const char *path);
