/*
 * Writes given bytes to a named file in a per-process directory under TMPDIR or /tmp, returning
 * the path.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "elf_builder.h"

std::string write_temp_file(const std::string &name, const std::vector<uint8_t> &bytes) {
    const char *base = getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/kestrum-tests-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    // If the file cannot be opened, the path is still returned, with nothing written.
    if (!f) return path;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}
