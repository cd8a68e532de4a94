// The file side of a scan: opening the file, and reading it either whole or
// as the default scan needs it, which is the header, the section header
// table and the symbol and string tables kept in memory, and every byte
// once more in pieces through one small buffer that is reused (hashed and
// searched while it is in the cache).
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/scan_options.h"
#include "core/status.h"
#include "elf/elf_parser.h"

// The file to scan, open for reading, or null when it cannot be read as a
// file (a directory, a pipe or a socket is refused).
FILE *image_open(const char *path);
// Length of an open file, or -1 when it cannot be found (64-bit positions).
int64_t image_length(FILE *f);

// Reads size bytes into a fresh image (elf_alloc_image; elf_free releases it).
status image_read_whole(FILE *f, uint64_t size, elf_file *out);

// An image of size bytes that holds only what the scan and the listings
// read: the header and, for an image elf_open accepts, the section header
// table, the symbol tables the symbol walk may take (only their string
// tables with scan_options::symbol_names_only) with any name that runs on
// past its table's end, and the section names. Every
// other byte reads as 0 and costs no memory. Fails with elf_open's status
// for an image it refuses. Release it with image_free_partial.
status image_read_partial(FILE *f, uint64_t size, const scan_options &opts, elf_file *out);
// The same, calling sections_read(ctx, out) once the header and the section
// table are in place and before the tables they locate are read.
status image_read_partial(FILE *f, uint64_t size, const scan_options &opts, elf_file *out,
                          void (*sections_read)(void *ctx, const elf_file *img), void *ctx);
void image_free_partial(elf_file *img);
// Reads [off, off + len) of the file into its place in an image read in
// part, for a reader that follows addresses into bytes the tables do not
// hold. False when the range is not inside the image or cannot be read.
bool image_fill(FILE *f, elf_file *img, uint64_t off, uint64_t len);
// The names of the symbol tables of an image from image_read_partial with
// symbol_names_only, as elf_symbols lists them: the image holds their string
// tables, and their entries are read from f a piece at a time.
// 0, -1 when memory ran out, -2 when f could not be read.
int image_symbol_names(FILE *f, const elf_file *img, symtab *st);

// Reads the whole file once more, in order, through one buffer of a few
// hundred KiB: each piece is hashed, then handed to `walk` with the bytes
// before it that the walk still needs (from keep_from(ctx) on). The file
// must still hold size bytes. When `gate` is set, it is asked before each
// read, with whether that read takes the file's last byte; false stops the
// pass, whose result then means nothing.
struct image_pass {
    void *ctx;
    uint64_t (*keep_from)(void *ctx);  // the first byte the next window must hold
    void (*walk)(void *ctx, const uint8_t *bytes, uint64_t at, uint64_t len);
    void *gate_ctx;
    bool (*gate)(void *gate_ctx, bool last);
};
// sha512_hex, when not null, receives the SHA-512 as well.
status image_read_pieces(FILE *f, uint64_t size, const image_pass &pass, char sha256_hex[65], char *sha512_hex);

// For tests: the size of the pieces (0 restores the default), and a hook
// called before every read of the file with its offset and length (it may,
// say, truncate the file). Reads on two threads call it one at a time.
void image_set_piece_size(uint64_t bytes);
typedef void (*image_read_hook)(uint64_t offset, uint64_t bytes);
void image_set_read_hook(image_read_hook hook);
