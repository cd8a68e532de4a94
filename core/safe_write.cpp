#include "core/safe_write.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Writes the document to f and closes it. Returns 0 or the errno of the
// failure; a failure the C library gave no reason for is an I/O error.
int write_and_close(FILE *f, document_writer write, const void *ctx) {
    errno = 0;
    write(f, ctx);
    int rc = 0;
    if (fflush(f) != 0 || ferror(f)) rc = errno ? errno : EIO;
    errno = 0;
    if (fclose(f) != 0 && rc == 0) rc = errno ? errno : EIO;
    return rc;
}

bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The folder part of path, with its final separator ("" for a bare name).
std::string folder_of(const std::string &path) {
    size_t base = path.size();
    while (base > 0 && !is_separator(path[base - 1])) base--;
    return path.substr(0, base);
}

// The temporary file being written, for the signal handler. It never
// points at anything but a file this routine made.
char g_temp[4096];

#ifndef _WIN32
volatile sig_atomic_t g_temp_live = 0;
const int CLEANUP_SIGNALS[3] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_and_die(int sig) {
    if (g_temp_live) unlink(g_temp);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Removes the temporary file when the run is interrupted, while it exists.
// A signal the program ignores (nohup) or handles itself is left alone.
struct temp_guard {
    struct sigaction old[3];
    bool installed[3] = {false, false, false};
    sigset_t blocked, previous;

    // Call with the signals blocked (block()).
    void arm(const char *temp) {
        copy_name(temp);
        g_temp_live = 1;
        for (int i = 0; i < 3; i++) {
            struct sigaction now;
            if (sigaction(CLEANUP_SIGNALS[i], nullptr, &old[i]) != 0 || old[i].sa_handler != SIG_DFL ||
                (old[i].sa_flags & SA_SIGINFO))
                continue;
            memset(&now, 0, sizeof now);
            now.sa_handler = remove_temp_and_die;
            sigemptyset(&now.sa_mask);
            installed[i] = sigaction(CLEANUP_SIGNALS[i], &now, nullptr) == 0;
        }
    }
    void block() {
        sigemptyset(&blocked);
        for (int s : CLEANUP_SIGNALS) sigaddset(&blocked, s);
        sigprocmask(SIG_BLOCK, &blocked, &previous);
    }
    void unblock() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    // Once the temporary file is renamed or removed.
    void disarm() {
        block();
        g_temp_live = 0;
        for (int i = 0; i < 3; i++)
            if (installed[i]) sigaction(CLEANUP_SIGNALS[i], &old[i], nullptr);
        unblock();
    }
    static void copy_name(const char *temp) {
        size_t n = strlen(temp);
        if (n >= sizeof g_temp) n = sizeof g_temp - 1;
        memcpy(g_temp, temp, n);
        g_temp[n] = '\0';
    }
};

// Whether dir (a resolved folder) is a descriptor folder, /proc/PID/fd or
// /proc/PID/task/TID/fd, whose entries are links to what the descriptors
// point at rather than files of their own: 1 for this process's, -1 for
// another's, 0 for any other folder.
int descriptor_folder(const std::string &dir) {
    if (dir.compare(0, 6, "/proc/") != 0 || dir.size() < 9 || dir.compare(dir.size() - 3, 3, "/fd") != 0) return 0;
    size_t i = 6;
    long pid = 0;
    while (i < dir.size() && dir[i] >= '0' && dir[i] <= '9' && pid < 100000000) pid = pid * 10 + (dir[i++] - '0');
    if (i == 6 || i >= dir.size() || dir[i] != '/') return 0;
    const std::string rest = dir.substr(i + 1);
    const bool task = rest.compare(0, 5, "task/") == 0 && rest.find('/', 5) == rest.size() - 3;
    if (rest != "fd" && !task) return 0;
    return pid == (long)getpid() ? 1 : -1;
}

// The descriptor number a name in a descriptor folder stands for, or -1.
int descriptor_number(const std::string &name) {
    if (name.empty() || name.size() > 9) return -1;
    int n = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}
#endif

}  // namespace

bool same_file(const char *a, const char *b) {
    if (!a || !b) return false;
#ifdef _WIN32
    char fa[MAX_PATH], fb[MAX_PATH];
    if (!_fullpath(fa, a, sizeof fa) || !_fullpath(fb, b, sizeof fb)) return false;
    struct _stat sa;
    return _stat(fa, &sa) == 0 && _stricmp(fa, fb) == 0;
#else
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

bool file_identity(const char *path, std::string *key) {
    if (!path) return false;
#ifdef _WIN32
    char full[MAX_PATH];
    struct _stat st;
    if (!_fullpath(full, path, sizeof full) || _stat(full, &st) != 0) return false;
    // _stricmp compares without case: so does the key.
    for (char *p = full; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
    *key = full;
#else
    struct stat st;
    if (stat(path, &st) != 0) return false;
    *key = std::to_string((unsigned long long)st.st_dev) + ":" + std::to_string((unsigned long long)st.st_ino);
#endif
    return true;
}

namespace {

int write_to(const char *path, const char *input, document_writer write, const void *ctx) {
    if (!path || !path[0]) return ENOENT;
    if (same_file(path, input)) return SAFE_WRITE_SAME_AS_INPUT;

    std::string target = path;
#ifndef _WIN32
    // Follow the links one at a time, as the system would, to the file the
    // path finally names, which may not exist yet.
    for (int hops = 0;; hops++) {
        const std::string dir = folder_of(target);
        char real_dir[4096];
        if (realpath(dir.empty() ? "." : dir.c_str(), real_dir) != nullptr) {
            const int own = descriptor_folder(real_dir);
            const int fd = descriptor_number(target.substr(dir.size()));
            if (own == 1 && fd >= 0) {
                // One of this process's descriptors: write where it stands.
                const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
                if (copy < 0) return errno;
                FILE *f = fdopen(copy, "wb");
                if (!f) {
                    const int e = errno;
                    close(copy);
                    return e;
                }
                return write_and_close(f, write, ctx);
            }
            if (own < 0 && fd >= 0) {
                // Another process's descriptor: added to, never cut.
                FILE *f = fopen(target.c_str(), "ab");
                if (!f) return errno ? errno : EIO;
                return write_and_close(f, write, ctx);
            }
        }
        struct stat lst;
        if (lstat(target.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) break;
        if (hops >= 40) return ELOOP;
        char link[4096];
        const ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
        if (n < 0) return errno;
        link[n] = '\0';
        target = link[0] == '/' ? std::string(link) : dir + link;
    }
#endif

    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Renaming over a device or a pipe would destroy it: written in
        // place. A folder gets its open error from the same road.
        FILE *f = fopen(target.c_str(), "wb");
        if (!f) return errno ? errno : EIO;
        return write_and_close(f, write, ctx);
    }
    if (exists) {
        // The rename needs only the folder's permission; the file is
        // replaced only when the user could have written to it.
#ifdef _WIN32
        if (_access(target.c_str(), 2) != 0) return errno ? errno : EACCES;
#else
        const int probe = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return errno;
        close(probe);
#endif
    }

    // The temporary file lives in the target's folder, so the rename stays
    // on one file system and is atomic.
    const std::string dir = folder_of(target);
    const std::string temp_name = dir + "." + target.substr(dir.size()) + ".XXXXXX";
    if (temp_name.size() >= sizeof g_temp) return ENAMETOOLONG;
    char temp[sizeof g_temp];
    memcpy(temp, temp_name.c_str(), temp_name.size() + 1);

#ifdef _WIN32
    int fd = mkstemp(temp);
    if (fd < 0) return errno ? errno : EIO;
    FILE *f = _fdopen(fd, "wb");
    if (!f) {
        const int e = errno ? errno : EIO;
        _close(fd);
        remove(temp);
        return e;
    }
    int rc = write_and_close(f, write, ctx);
    if (rc == 0 && !MoveFileExA(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) rc = EACCES;
    if (rc != 0) remove(temp);
    return rc;
#else
    temp_guard guard;
    guard.block();
    const int fd = mkstemp(temp);
    if (fd < 0) {
        const int e = errno;
        guard.unblock();
        return e;
    }
    guard.arm(temp);
    guard.unblock();

    int rc = 0;
    // mkstemp makes the file private: the report gets the mode of the file
    // it replaces, or that of any new file, and root keeps the owner.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (exists && geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0) && fchown(fd, st.st_uid, st.st_gid) != 0)
        rc = errno;
    if (rc == 0 && fchmod(fd, mode) != 0) rc = errno;
    FILE *f = rc == 0 ? fdopen(fd, "wb") : nullptr;
    if (rc == 0 && !f) rc = errno ? errno : EIO;
    if (!f) {
        close(fd);
    } else {
        rc = write_and_close(f, write, ctx);
    }
    guard.block();  // the handler must not remove a name the rename gave away
    if (rc == 0 && rename(temp, target.c_str()) != 0) rc = errno;
    if (rc != 0) unlink(temp);
    g_temp_live = 0;
    guard.unblock();
    guard.disarm();
    return rc;
#endif
}

}  // namespace

int safe_write(const char *path, const char *input, document_writer write, const void *ctx) {
    // The paths are worked out in strings before any file is made: memory
    // running out there leaves nothing to clean up.
    try {
        return write_to(path, input, write, ctx);
    } catch (const std::bad_alloc &) {
        return ENOMEM;
    }
}
