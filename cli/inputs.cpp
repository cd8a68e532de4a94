#include "cli/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

#include "base/visible_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

bool cli_is_folder(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Folders nested deeper than this are not walked: a loop of bind mounts
// must end somewhere.
const int MAX_DEPTH = 64;

struct entry {
    std::string name;
    bool folder;
};

std::string join(const std::string &dir, const std::string &name) {
    if (!dir.empty() && (dir.back() == '/'
#ifdef _WIN32
                         || dir.back() == '\\'
#endif
                         ))
        return dir + name;
    return dir + "/" + name;
}

// Whether the regular file at path begins with the ELF magic. Opening does
// not wait: only regular files get here.
bool starts_as_elf(const std::string &path) {
    unsigned char magic[4] = {0, 0, 0, 0};
#ifdef _WIN32
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return true;  // unreadable: the scan says why
    size_t n = fread(magic, 1, 4, f);
    fclose(f);
#else
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;  // unreadable: the scan says why
    ssize_t n = read(fd, magic, 4);
    close(fd);
#endif
    return n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// Lists one folder: the regular files and (not through links, so a link
// cannot make a loop) the subfolders. Returns 0 or an errno value.
int list_folder(const std::string &dir, std::vector<entry> *out) {
#ifdef _WIN32
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(join(dir, "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    do {
        std::string n = fd.cFileName;
        if (n == "." || n == "..") continue;
        bool folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folder && (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        out->push_back({n, folder});
    } while (FindNextFileA(h, &fd));
    FindClose(h);
#else
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return errno ? errno : EIO;
    errno = 0;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = join(dir, n);
        struct stat lst, st;
        if (lstat(p.c_str(), &lst) != 0) continue;
        if (S_ISDIR(lst.st_mode)) {
            out->push_back({n, true});
        } else if (S_ISREG(lst.st_mode) || (S_ISLNK(lst.st_mode) && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
            out->push_back({n, false});
        }
    }
    closedir(d);
#endif
    std::sort(out->begin(), out->end(), [](const entry &a, const entry &b) { return a.name < b.name; });
    return 0;
}

int walk(const std::string &dir, int recursive, int depth, std::vector<cli_input> *out) {
    std::vector<entry> entries;
    int e = list_folder(dir, &entries);
    if (e != 0) return e;
    for (const entry &en : entries) {
        std::string p = join(dir, en.name);
        if (en.folder) {
            // A subfolder that cannot be read is skipped, as a file that is
            // not ELF is: the folder argument itself was readable.
            if (recursive && depth < MAX_DEPTH) walk(p, recursive, depth + 1, out);
        } else if (starts_as_elf(p)) {
            out->push_back({p, 1});
        }
    }
    return 0;
}

}  // namespace

void cli_expand_inputs(const std::vector<const char *> &args, int recursive, std::vector<cli_input> *out,
                       int *folders, int *failed, FILE *err) {
    *folders = 0;
    *failed = 0;
    for (const char *a : args) {
        if (a[0] == '\0' || strcmp(a, "-") == 0 || !cli_is_folder(a)) {
            out->push_back({a, 0});
            continue;
        }
        (*folders)++;
        size_t before = out->size();
        int e = walk(a, recursive, 0, out);
        if (e != 0) {
            fprintf(err, "error: %s: %s\n", visible_text(a).c_str(), strerror(e));
            (*failed)++;
        } else if (out->size() == before) {
            fprintf(err, "error: %s: no ELF file in this folder%s\n", visible_text(a).c_str(),
                    recursive ? " or below it" : " (-r descends)");
            (*failed)++;
        }
    }
}
