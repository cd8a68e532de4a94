/* littlefs-lto: a boot counter on a small Cortex-M4, its file system
 * LittleFS on a RAM-backed block device. Built with -Os and link-time
 * optimisation, which inlines the file system's public calls into main and
 * leaves only its internal helpers as (local) symbols. */
#include <stdint.h>
#include <string.h>

#include "lfs.h"

enum { BLOCK_SIZE = 512, BLOCK_COUNT = 32 };
static uint8_t flash[BLOCK_SIZE * BLOCK_COUNT];

static int ram_read(const struct lfs_config *c, lfs_block_t block, lfs_off_t off, void *buffer, lfs_size_t size) {
    (void)c;
    memcpy(buffer, &flash[block * BLOCK_SIZE + off], size);
    return 0;
}

static int ram_prog(const struct lfs_config *c, lfs_block_t block, lfs_off_t off, const void *buffer,
                    lfs_size_t size) {
    (void)c;
    memcpy(&flash[block * BLOCK_SIZE + off], buffer, size);
    return 0;
}

static int ram_erase(const struct lfs_config *c, lfs_block_t block) {
    (void)c;
    memset(&flash[block * BLOCK_SIZE], 0xFF, BLOCK_SIZE);
    return 0;
}

static int ram_sync(const struct lfs_config *c) {
    (void)c;
    return 0;
}

static uint8_t read_buf[16], prog_buf[16], lookahead_buf[16], file_buf[16];

static const struct lfs_config cfg = {
    .read = ram_read,
    .prog = ram_prog,
    .erase = ram_erase,
    .sync = ram_sync,
    .read_size = 16,
    .prog_size = 16,
    .block_size = BLOCK_SIZE,
    .block_count = BLOCK_COUNT,
    .cache_size = 16,
    .lookahead_size = 16,
    .block_cycles = 500,
    .read_buffer = read_buf,
    .prog_buffer = prog_buf,
    .lookahead_buffer = lookahead_buf,
};

static lfs_t lfs;
static lfs_file_t file;
static const struct lfs_file_config file_cfg = {.buffer = file_buf};
volatile uint32_t boot_count;

int main(void) {
    if (lfs_mount(&lfs, &cfg) != 0) {
        lfs_format(&lfs, &cfg);
        lfs_mount(&lfs, &cfg);
    }
    uint32_t count = 0;
    lfs_file_opencfg(&lfs, &file, "boot_count", LFS_O_RDWR | LFS_O_CREAT, &file_cfg);
    lfs_file_read(&lfs, &file, &count, sizeof count);
    count++;
    lfs_file_rewind(&lfs, &file);
    lfs_file_write(&lfs, &file, &count, sizeof count);
    lfs_file_close(&lfs, &file);
    lfs_unmount(&lfs);
    boot_count = count;
    for (;;) {
    }
}
