#include "core/image_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "elf/elf_reader.h"
#include "base/sha256.h"
#include "base/sha512.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Hashing and the version walk both read each piece while it is still in
// the second-level cache; much smaller pieces only add system calls.
const uint64_t PIECE_DEFAULT = 256 * 1024;
uint64_t g_piece = PIECE_DEFAULT;
image_read_hook g_read_hook = nullptr;

const char *const READ_FAILED = "That file could not be read to the end.";
const char *const NO_MEMORY = "Not enough memory to read that file.";

// The scan reads its tables on one thread while another reads the pieces.
std::mutex g_hook_lock;
#if defined(_WIN32)
std::mutex g_seek_lock;  // a seek and the read after it belong together
#endif

// Exactly n bytes from offset off, or false.
bool read_at(FILE *f, uint64_t off, uint8_t *dst, uint64_t n) {
    if (g_read_hook) {
        std::lock_guard<std::mutex> hold(g_hook_lock);
        g_read_hook(off, n);
    }
#if defined(_WIN32)
    std::lock_guard<std::mutex> hold(g_seek_lock);
    if (_fseeki64(f, (__int64)off, SEEK_SET) != 0) return false;
    return fread(dst, 1, (size_t)n, f) == (size_t)n;
#else
    const int fd = fileno(f);
    while (n > 0) {
        const size_t want = n > ((size_t)1 << 30) ? (size_t)1 << 30 : (size_t)n;
        const ssize_t got = pread(fd, dst, want, (off_t)off);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        dst += got;
        off += (uint64_t)got;
        n -= (uint64_t)got;
    }
    return true;
#endif
}

// size + 1 bytes of zeros (the sentinel the name readers rely on) whose
// pages take memory only once they are written.
uint8_t *reserve_zeros(uint64_t size) {
    if (size > (uint64_t)SIZE_MAX - 1) return nullptr;
#if defined(_WIN32)
    return (uint8_t *)VirtualAlloc(nullptr, (SIZE_T)(size + 1), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void *p = mmap(nullptr, (size_t)(size + 1), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    return p == MAP_FAILED ? nullptr : (uint8_t *)p;
#endif
}

void release_zeros(uint8_t *p, uint64_t size) {
    if (!p) return;
#if defined(_WIN32)
    (void)size;
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, (size_t)(size + 1));
#endif
}

// A fresh page costs a fault as it is first written; a table of many MiB
// takes 512 times fewer on huge pages. Advice only: its failure changes
// nothing. The range is widened to whole 2 MiB blocks inside the image.
void advise_large(uint8_t *base, uint64_t size, uint64_t off, uint64_t len) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uint64_t huge = (uint64_t)2 << 20;
    if (len < huge / 2) return;
    const uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
    const uintptr_t at = (uintptr_t)(base + off);
    uintptr_t from = at & ~(uintptr_t)(huge - 1);
    uintptr_t to = (at + len + huge - 1) & ~(uintptr_t)(huge - 1);
    const uintptr_t lo = ((uintptr_t)base + page - 1) & ~(uintptr_t)(page - 1);
    const uintptr_t hi = (uintptr_t)base + size + 1;
    if (from < lo) from = lo;
    if (to > hi) to = hi & ~(uintptr_t)(page - 1);
    if (to > from) madvise((void *)from, to - from, MADV_HUGEPAGE);
#else
    (void)base, (void)size, (void)off, (void)len;
#endif
}

status read_failed() { return status_fail(STATUS_READ_FAILED, READ_FAILED); }

// Reads the bytes of every range into their place in the image, each byte
// once however the ranges overlap.
bool read_ranges(FILE *f, elf_file *img, std::vector<elf_range> ranges, bool skip_entries) {
    std::sort(ranges.begin(), ranges.end(),
              [](const elf_range &a, const elf_range &b) { return a.off < b.off; });
    uint64_t done = 0;  // bytes before this one are in place
    // Ranges that meet are read as one: thousands of small tables side by
    // side cost one read, not one each.
    uint64_t run_from = 0, run_end = 0;
    auto flush = [&]() {
        if (run_end <= run_from) return true;
        advise_large(img->data, img->size, run_from, run_end - run_from);
        return read_at(f, run_from, img->data + run_from, run_end - run_from);
    };
    for (const elf_range &r : ranges) {
        if (r.entries && skip_entries) continue;  // read a piece at a time for the names
        uint64_t from = r.off > done ? r.off : done;
        const uint64_t end = r.off + r.len;
        if (end <= from) continue;
        if (from != run_end) {
            if (!flush()) return false;
            run_from = from;
        }
        run_end = end;
        done = end;
    }
    return flush();
}

// A name starts inside its string table and ends at the next zero byte of
// the file, which may lie past the table's end: the bytes up to that zero
// are read too. Each byte of the file is read at most once here, however
// many tables end without a zero.
bool read_name_tails(FILE *f, elf_file *img, std::vector<elf_range> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const elf_range &a, const elf_range &b) { return a.off + a.len < b.off + b.len; });
    uint64_t covered = 0;  // the tails read so far end before this byte
    uint8_t *d = img->data;
    for (const elf_range &r : ranges) {
        if (!r.names || r.len == 0) continue;
        uint64_t at = r.off + r.len;
        if (d[at - 1] == 0 || at < covered) continue;
        // Kept bytes past the end may already hold the zero.
        while (at < img->size) {
            uint64_t n = img->size - at < 4096 ? img->size - at : 4096;
            if (!read_at(f, at, d + at, n)) return false;
            const void *zero = memchr(d + at, 0, (size_t)n);
            if (zero) {
                at = (uint64_t)((const uint8_t *)zero - d) + 1;
                break;
            }
            at += n;
        }
        covered = at;
    }
    return true;
}

}  // namespace

FILE *image_open(const char *path) {
#if defined(_WIN32)
    return fopen(path, "rb");
#else
    // On POSIX systems a directory opens for reading but holds no bytes,
    // and opening a named pipe or socket would wait until another program
    // writes to it; both are refused. The open itself does not wait, and
    // reads afterwards do.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
#endif
}

int64_t image_length(FILE *f) {
#if defined(_WIN32)
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    int64_t len = _ftelli64(f);
    if (_fseeki64(f, 0, SEEK_SET) != 0) return -1;
#else
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    int64_t len = (int64_t)ftello(f);
    if (fseeko(f, 0, SEEK_SET) != 0) return -1;
#endif
    return len;
}

status image_read_whole(FILE *f, uint64_t size, elf_file *out) {
    out->size = size;
    out->data = elf_alloc_image(size);
    if (!out->data) {
        out->size = 0;
        return status_fail(STATUS_OUT_OF_MEMORY, NO_MEMORY);
    }
    if (!read_at(f, 0, out->data, size)) {
        elf_free(out);
        return read_failed();
    }
    return status_ok();
}

status image_read_partial(FILE *f, uint64_t size, const scan_options &opts, elf_file *out) {
    return image_read_partial(f, size, opts, out, nullptr, nullptr);
}

status image_read_partial(FILE *f, uint64_t size, const scan_options &opts, elf_file *out,
                          void (*sections_read)(void *ctx, const elf_file *img), void *ctx) {
    out->data = reserve_zeros(size);
    if (!out->data) {
        out->size = 0;
        return status_fail(STATUS_OUT_OF_MEMORY, NO_MEMORY);
    }
    out->size = size;
    status st;
    elf_reader reader;
    std::vector<elf_range> ranges;
    try {
        // The header (of either class), then what it locates.
        if (!read_at(f, 0, out->data, size < 64 ? size : 64)) {
            st = read_failed();
        } else if (!(st = elf_open(out->data, size, opts, &reader)).ok()) {
        } else {
            const elf_header_fields h = elf_header(reader);
            const uint64_t table = h.shoff == 0 ? 0 : elf_section_header_size(reader) * h.shnum;
            if (table > 0 && !read_at(f, h.shoff, out->data + h.shoff, table)) {
                st = read_failed();
            } else {
                if (sections_read) sections_read(ctx, out);
                elf_table_ranges(reader, &ranges);
                const bool skip_entries = opts.symbol_names_only && !opts.extended;
                if (!read_ranges(f, out, ranges, skip_entries) || !read_name_tails(f, out, ranges)) st = read_failed();
            }
        }
    } catch (const std::bad_alloc &) {
        st = status_fail(STATUS_OUT_OF_MEMORY, NO_MEMORY);
    }
    if (!st.ok()) image_free_partial(out);
    return st;
}

bool image_fill(FILE *f, elf_file *img, uint64_t off, uint64_t len) {
    if (!f || !img->data || off > img->size || len > img->size - off) return false;
    return len == 0 || read_at(f, off, img->data + off, len);
}

void image_free_partial(elf_file *img) {
    release_zeros(img->data, img->size);
    img->data = nullptr;
    img->size = 0;
}

namespace {

// The symbol entries read through a window of the file: a file of
// thousands of small tables costs a read per window, not one per table.
struct entry_window {
    FILE *f;
    uint64_t file_size;
    std::vector<uint8_t> bytes;
    uint64_t off = 0, len = 0;
};

bool read_entries(void *ctx, uint64_t off, uint8_t *buf, uint64_t len) {
    entry_window &w = *static_cast<entry_window *>(ctx);
    const uint64_t size = w.bytes.size();
    if (len > size / 4 || off >= w.file_size) return read_at(w.f, off, buf, len);
    if (off < w.off || off - w.off > w.len || len > w.len - (off - w.off)) {
        const uint64_t n = std::min<uint64_t>(size, w.file_size - off);
        // A window cut short (the file shrank) tells nothing: the read
        // asked for decides.
        if (n < len || !read_at(w.f, off, w.bytes.data(), n)) {
            w.len = 0;
            return read_at(w.f, off, buf, len);
        }
        w.off = off;
        w.len = n;
    }
    memcpy(buf, w.bytes.data() + (off - w.off), (size_t)len);
    return true;
}

}  // namespace

int image_symbol_names(FILE *f, const elf_file *img, symtab *st) {
    entry_window w{f, img->size, {}};
    try {
        w.bytes.resize((size_t)256 * 1024);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    const elf_entry_source src{&w, read_entries};
    return elf_symbols_read(elf_reader_over(img->data, img->size), src, st);
}

namespace {

// The SHA-512 of the file, read on its own through a buffer of its own: on a
// CPU without SHA-512 instructions it costs three times the rest of the
// pass, which would otherwise wait for it piece by piece. Its reads ask the
// pass's gate as the pass's own do.
struct sha512_side {
    FILE *f = nullptr;
    uint64_t size = 0, piece = 0;
    const image_pass *pass = nullptr;
    char hex[129] = "";
    status result;
    std::atomic<bool> stop{false};  // the pass failed: the digest is of no use

    void run() {
        std::vector<uint8_t> buf;
        try {
            buf.resize((size_t)piece);
        } catch (const std::bad_alloc &) {
            result = status_fail(STATUS_OUT_OF_MEMORY, NO_MEMORY);
            return;
        }
        sha512_ctx c;
        sha512_init(&c);
        for (uint64_t at = 0; at < size;) {
            const uint64_t n = size - at < piece ? size - at : piece;
            if (stop.load(std::memory_order_relaxed) || (pass->gate && !pass->gate(pass->gate_ctx, at + n == size)) ||
                !read_at(f, at, buf.data(), n)) {
                result = read_failed();
                return;
            }
            sha512_update(&c, buf.data(), n);
            at += n;
        }
        sha512_final_hex(&c, hex);
        result = status_ok();
    }
};

struct joiner {
    sha512_side *side;
    std::thread t;
    ~joiner() {
        if (!t.joinable()) return;
        side->stop = true;
        t.join();
    }
};

}  // namespace

status image_read_pieces(FILE *f, uint64_t size, const image_pass &pass, char sha256_hex[65], char *sha512_hex) {
    sha256_ctx hash;
    sha256_init(&hash);
    sha512_ctx hash512;
    sha512_init(&hash512);
    sha512_side side;
    side.f = f;
    side.size = size;
    side.piece = g_piece;
    side.pass = &pass;
    joiner aside{&side, {}};
    if (sha512_hex) {
        try {
            aside.t = std::thread([&side] { side.run(); });
        } catch (const std::exception &) {
            // No thread to be had: hashed here, piece by piece.
        }
    }
    const bool sha512_here = sha512_hex && !aside.t.joinable();
    const uint64_t piece = g_piece;
    // The piece, and before it what the walk keeps of the one before: a few
    // hundred bytes, more only for very long hints.
    std::vector<uint8_t> buf;
    try {
        buf.resize((size_t)(piece + 4096));
    } catch (const std::bad_alloc &) {
        return status_fail(STATUS_OUT_OF_MEMORY, NO_MEMORY);
    }
    uint64_t at = 0;    // offset in the file of buf[0]
    uint64_t held = 0;  // bytes of buf in use
    while (at + held < size) {
        const uint64_t next = at + held;
        uint64_t keep_from = pass.keep_from(pass.ctx);
        if (keep_from < at) keep_from = at;  // cannot happen: the walk's needs only move forward
        const uint64_t keep = keep_from < next ? next - keep_from : 0;
        if (keep > 0 && keep_from > at) memmove(buf.data(), buf.data() + (keep_from - at), (size_t)keep);
        at = next - keep;
        const uint64_t n = size - next < piece ? size - next : piece;
        if (keep + n > buf.size()) {
            try {
                buf.resize((size_t)(keep + n));
            } catch (const std::bad_alloc &) {
                return status_fail(STATUS_OUT_OF_MEMORY, NO_MEMORY);
            }
        }
        if (pass.gate && !pass.gate(pass.gate_ctx, next + n == size)) return read_failed();
        if (!read_at(f, next, buf.data() + keep, n)) return read_failed();
        sha256_update(&hash, buf.data() + keep, n);
        if (sha512_here) sha512_update(&hash512, buf.data() + keep, n);
        pass.walk(pass.ctx, buf.data(), at, keep + n);
        held = keep + n;
    }
    sha256_final_hex(&hash, sha256_hex);
    if (sha512_here) sha512_final_hex(&hash512, sha512_hex);
    if (aside.t.joinable()) {
        aside.t.join();
        if (!side.result.ok()) return side.result;
        memcpy(sha512_hex, side.hex, sizeof side.hex);
    }
    return status_ok();
}

void image_set_piece_size(uint64_t bytes) { g_piece = bytes == 0 ? PIECE_DEFAULT : bytes; }

void image_set_read_hook(image_read_hook hook) { g_read_hook = hook; }
