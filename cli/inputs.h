// The files a kestrum-cli command line names: plain files as given, the ELF
// files of a folder (of its subfolders too with -r), "-" for standard input.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

struct cli_input {
    std::string path;  // as given, or the folder argument joined with the names below it
    int in_folder;     // found by walking a folder argument
};

// Expands the arguments in their order; a folder's files come sorted by
// name (byte order), so runs are repeatable. Files of a folder that do not
// begin with the ELF magic are left out; a named file is always kept. A
// folder that cannot be read, or holds no ELF file, is reported on err as
// "error: FOLDER: reason" and counted in *failed. *folders counts the
// folder arguments.
void cli_expand_inputs(const std::vector<const char *> &args, int recursive, std::vector<cli_input> *out,
                       int *folders, int *failed, FILE *err);

// True when path names a folder (following links).
bool cli_is_folder(const char *path);
