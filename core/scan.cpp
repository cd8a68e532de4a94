#include "core/scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "identify/coverage.h"
#include "identify/fingerprint.h"
#include "identify/version.h"
#include "report/sha256.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct file_closer {
    FILE *f;
    ~file_closer() {
        if (f) fclose(f);
    }
};

// Length of an open file, or -1 when the position cannot be found. Uses the
// 64-bit position calls so a file past 2 GiB is seen as large, not as failed.
int64_t file_length(FILE *f) {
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

// The file to scan, open for reading, or null when it cannot be read as a
// file. On POSIX systems a directory opens for reading but holds no bytes,
// and opening a named pipe or socket would wait until another program
// writes to it; both are refused. The open itself does not wait, and reads
// afterwards do.
FILE *open_for_scan(const char *path) {
#if defined(_WIN32)
    return fopen(path, "rb");
#else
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

void fail(scan_result *r, const char *msg) {
    r->ok = 0;
    copy_text(r->error, sizeof r->error, msg);
}

void drop_image(scan_result *r) {
    elf_free(&r->elf);
}

void basename_of(const char *path, char out[256]) {
    const char *slash = strrchr(path, '/');
    const char *back = strrchr(path, '\\');
    const char *sep = slash > back ? slash : back;
    copy_text(out, 256, sep ? sep + 1 : path);
}

bool has_elf_magic(const elf_file *e) {
    const uint8_t *d = e->data;
    return e->size >= 52 && d[0] == 0x7F && d[1] == 'E' && d[2] == 'L' && d[3] == 'F';
}

bool section_table_outside(const elf_file *e) {
    uint64_t shoff = elf_u32(e, 32);
    uint64_t shnum = elf_u16(e, 48);
    return shoff != 0 && (shoff > e->size || e->size - shoff < 40 * shnum);
}

void analyse(scan_result *r) {
    elf_extract_symbols(&r->elf, &r->syms);
    // The matching walk notes which prefixes each name begins with, so the
    // tally below reads those notes instead of walking every name again.
    symbol_claims claims;
    r->match_count = fingerprint_scan_claims(&r->syms, r->matches, &claims);
    fingerprint_resolve_versions(&r->elf, r->matches, r->match_count);
    r->versioned_count = 0;
    for (int32_t i = 0; i < r->match_count; i++)
        if (r->matches[i].version[0] != '\0') r->versioned_count++;
    sha256_hex(r->elf.data, r->elf.size, r->sha256);
    r->file_size = r->elf.size;
    r->machine = elf_u16(&r->elf, 18);
    r->group_count = coverage_families_claims(&r->syms, &claims, r->matches, r->match_count, r->groups, 12,
                                              &r->unattributed);
    claims_free(&claims);
    r->ok = 1;
}

}  // namespace

void copy_text(char *dst, size_t cap, const char *src) {
    if (cap == 0) return;
    size_t n = 0;
    if (src)
        while (n + 1 < cap && src[n] != '\0') n++;
    memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}

void scan_file(const char *path, scan_result *r) {
    memset(r, 0, sizeof *r);
    copy_text(r->path, sizeof r->path, path);
    basename_of(path, r->name);

    file_closer fc{open_for_scan(path)};
    if (!fc.f) {
        fail(r, "That file could not be opened. Check the path and that you have permission to read it.");
        return;
    }
    int64_t len = file_length(fc.f);
    if (len <= 0) {
        fail(r, "That file is empty.");
        return;
    }
    if ((uint64_t)len > SCAN_MAX_FILE_SIZE) {
        fail(r,
             "That file is larger than 512 MB. Firmware images are not normally anywhere near this size - "
             "check you picked the right file.");
        return;
    }
    r->elf.size = (uint64_t)len;
    r->elf.data = elf_alloc_image(r->elf.size);
    if (!r->elf.data) {
        r->elf.size = 0;
        fail(r, "Not enough memory to read that file.");
        return;
    }
    if (fread(r->elf.data, 1, (size_t)len, fc.f) != (size_t)len) {
        drop_image(r);
        fail(r, "That file could not be read to the end.");
        return;
    }
    fclose(fc.f);
    fc.f = nullptr;

    if (!has_elf_magic(&r->elf)) {
        drop_image(r);
        fail(r,
             "That is not an ELF file.\n\nChoose the unstripped .elf your toolchain produces, not the .bin or .hex "
             "you flash onto the device. The .elf is normally in your build output folder.");
        return;
    }
    if (r->elf.data[4] != 1) {
        drop_image(r);
        fail(r,
             "That is a 64-bit ELF file.\n\nThis tool reads firmware for 32-bit microcontrollers such as STM32, "
             "ESP32 and RP2040. A 64-bit binary is a program for a desktop or server, not a device image.");
        return;
    }
    if (r->elf.data[5] != 1) {
        drop_image(r);
        fail(r, "That ELF file is big-endian, which this tool does not read.");
        return;
    }
    if (section_table_outside(&r->elf)) {
        drop_image(r);
        fail(r, "That is not a 32-bit little-endian ELF file.");
        return;
    }
    analyse(r);
    if (r->syms.count == 0) {
        fail(r,
             "That firmware has been stripped - it carries no symbol table, so there is nothing to identify "
             "components by.\n\nUse the unstripped .elf from your build directory. That is the file your linker "
             "produces, before objcopy or strip.");
    }
}

void scan_memory(const uint8_t *bytes, uint64_t count, const char *name, scan_result *r) {
    memset(r, 0, sizeof *r);
    copy_text(r->path, sizeof r->path, name ? name : "firmware.elf");
    basename_of(r->path, r->name);
    if (count < 52 || !bytes) {
        fail(r, "That file is too small to be firmware.");
        return;
    }
    r->elf.data = elf_alloc_image(count);
    if (!r->elf.data) {
        fail(r, "Not enough memory.");
        return;
    }
    r->elf.size = count;
    memcpy(r->elf.data, bytes, (size_t)count);
    if (elf_validate(&r->elf) != 0) {
        drop_image(r);
        fail(r, "That is not a 32-bit little-endian ELF file.");
        return;
    }
    analyse(r);
}

void scan_free(scan_result *r) {
    symtab_free(&r->syms);
    elf_free(&r->elf);
}
