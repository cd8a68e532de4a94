// The file and environment calls of KERNEL32 on POSIX. Paths take the
// platform's backslash as a separator, like the slash.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>

// Error code kept per thread, so each thread's GetLastError sees only what its own calls stored;
// successful calls here mostly leave it unchanged, and only CreateFileA resets it to
// ERROR_SUCCESS.
static thread_local DWORD last_error;

DWORD WINAPI GetLastError(void) {
    return last_error;
}

void WINAPI SetLastError(DWORD error) {
    last_error = error;
}

// Must run straight after the failing POSIX call, before anything else can overwrite errno; any
// errno not listed becomes ERROR_INVALID_PARAMETER.
static void set_errno_error(void) {
    switch (errno) {
    case ENOENT: last_error = ERROR_FILE_NOT_FOUND; break;
    case ENOTDIR: last_error = ERROR_PATH_NOT_FOUND; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: last_error = ERROR_ACCESS_DENIED; break;
    case EEXIST: last_error = ERROR_ALREADY_EXISTS; break;
    case ENOSPC: last_error = ERROR_DISK_FULL; break;
    case ENOMEM: last_error = ERROR_NOT_ENOUGH_MEMORY; break;
    default: last_error = ERROR_INVALID_PARAMETER; break;
    }
}

// Returns a copy with every backslash turned into a slash, so "dir\sub\a.txt" becomes
// "dir/sub/a.txt"; a null path gives the empty string.
static std::string posix_path(const char *path) {
    std::string p = path ? path : "";
    for (char &c : p)
        if (c == '\\') c = '/';
    return p;
}

// Any name, null included, yields the same handle: the address of one static int.
HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    (void)name;
    // One module: the program. Its handle only has to be distinct from null.
    static int module;
    return (HMODULE)&module;
}

// Too small or null buffer: returns the size needed with the terminator and writes nothing. For
// the value "abc", size 3 returns 4, while size 4 copies four bytes and returns 3. A missing
// variable returns 0.
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const char *v = name ? getenv(name) : NULL;
    if (!v) {
        last_error = ERROR_ENVVAR_NOT_FOUND;
        return 0;
    }
    size_t len = strlen(v);
    if (!buffer || len + 1 > size) return (DWORD)(len + 1);
    memcpy(buffer, v, len + 1);
    return (DWORD)len;
}

// A folder reports only FILE_ATTRIBUTE_DIRECTORY; a file this process may not write, judged by
// access() rather than the mode bits, reports FILE_ATTRIBUTE_READONLY, and any other file
// FILE_ATTRIBUTE_NORMAL.
DWORD WINAPI GetFileAttributesA(LPCSTR path) {
    struct stat st;
    if (!path || stat(posix_path(path).c_str(), &st) != 0) {
        set_errno_error();
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if (access(posix_path(path).c_str(), W_OK) != 0) return FILE_ATTRIBUTE_READONLY;
    return FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa) {
    (void)sa;
    // The 0777 mode is narrowed by the process umask; the security attributes play no part.
    if (!path || mkdir(posix_path(path).c_str(), 0777) != 0) {
        set_errno_error();
        return FALSE;
    }
    return TRUE;
}

// A file handle carries the descriptor plus one, so that none is null.
static int fd_of(HANDLE h) {
    // Undoes the offset added by CreateFileA: handle 4 gives descriptor 3.
    return (int)(INT_PTR)h - 1;
}

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flags, HANDLE template_file) {
    (void)share;
    (void)sa;
    (void)flags;
    (void)template_file;
    if (!path) {
        last_error = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    // Read and write together give O_RDWR, write alone O_WRONLY, and anything else, even neither
    // flag, O_RDONLY.
    int mode = (access & GENERIC_READ) && (access & GENERIC_WRITE) ? O_RDWR
               : (access & GENERIC_WRITE)                          ? O_WRONLY
                                                                   : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW: mode |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: mode |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: mode |= O_CREAT; break;
    case TRUNCATE_EXISTING: mode |= O_TRUNC; break;
    // An unknown disposition fails before anything is opened.
    default: last_error = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE;
    }
    // O_CLOEXEC keeps the descriptor out of programs started by exec; 0666 applies only when the
    // file is created, less the umask.
    int fd = open(posix_path(path).c_str(), mode | O_CLOEXEC, 0666);
    if (fd < 0) {
        set_errno_error();
        return INVALID_HANDLE_VALUE;
    }
    last_error = ERROR_SUCCESS;
    // Descriptor 0 becomes handle 1.
    return (HANDLE)(INT_PTR)(fd + 1);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    (void)overlapped;
    if (written) *written = 0;
    const char *p = (const char *)data;
    DWORD done = 0;
    // A single write may take fewer bytes than asked, so this loops until all are written,
    // retrying on EINTR; on failure *written holds the bytes already written.
    while (done < size) {
        ssize_t n = write(fd_of(file), p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            set_errno_error();
            if (written) *written = done;
            return FALSE;
        }
        done += (DWORD)n;
    }
    if (written) *written = done;
    return TRUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read_count, LPOVERLAPPED overlapped) {
    (void)overlapped;
    ssize_t n;
    // One read only, so fewer bytes than size may come back; TRUE with a count of 0 means end of
    // file.
    do n = read(fd_of(file), data, size);
    while (n < 0 && errno == EINTR);
    if (read_count) *read_count = n > 0 ? (DWORD)n : 0;
    if (n < 0) {
        set_errno_error();
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE h) {
    // Every failure, including one from close itself, is reported as ERROR_INVALID_HANDLE whatever
    // errno says.
    if (h == INVALID_HANDLE_VALUE || !h || close(fd_of(h)) != 0) {
        last_error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR path) {
    struct stat st;
    // lstat rather than stat, so a symbolic link is judged and removed itself, even one pointing
    // at a folder.
    std::string p = posix_path(path);
    // Only files: the platform's call refuses folders as well.
    if (!path || lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || unlink(p.c_str()) != 0) {
        set_errno_error();
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetTickCount(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds of the monotonic clock from an unspecified start, cut to 32 bits, so the count
    // wraps after 2^32 ms, about 49.7 days.
    return (DWORD)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}
