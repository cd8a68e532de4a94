/* fs-logger: a data logger that keeps its configuration in LittleFS on
 * the internal flash, its measurement log in SPIFFS on a serial NOR flash,
 * exports daily files to an SD card with FatFs, and frames its records
 * with nanopb's stream API. The storage drivers are RAM stubs: the image is
 * for scanning, not for flashing. */
#include <stdio.h>
#include <string.h>

#include "ff.h"
#include "diskio.h"
#include "lfs.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "spiffs.h"

/* ---- internal flash for LittleFS */
static uint8_t iflash[16][256];
static int iflash_read(const struct lfs_config *c, lfs_block_t b, lfs_off_t off, void *buf, lfs_size_t size) {
    (void)c;
    memcpy(buf, &iflash[b][off], size);
    return 0;
}
static int iflash_prog(const struct lfs_config *c, lfs_block_t b, lfs_off_t off, const void *buf, lfs_size_t size) {
    (void)c;
    memcpy(&iflash[b][off], buf, size);
    return 0;
}
static int iflash_erase(const struct lfs_config *c, lfs_block_t b) {
    (void)c;
    memset(iflash[b], 0xff, sizeof iflash[b]);
    return 0;
}
static int iflash_sync(const struct lfs_config *c) {
    (void)c;
    return 0;
}
static const struct lfs_config lfs_cfg = {
    .read = iflash_read, .prog = iflash_prog, .erase = iflash_erase, .sync = iflash_sync,
    .read_size = 16, .prog_size = 16, .block_size = 256, .block_count = 16,
    .cache_size = 64, .lookahead_size = 16, .block_cycles = 500,
};
static lfs_t cfgfs;

/* ---- serial NOR flash for SPIFFS */
static uint8_t nor[32 * 1024];
static s32_t nor_read(u32_t addr, u32_t size, u8_t *dst) {
    memcpy(dst, &nor[addr], size);
    return SPIFFS_OK;
}
static s32_t nor_write(u32_t addr, u32_t size, u8_t *src) {
    for (u32_t i = 0; i < size; i++) nor[addr + i] &= src[i];
    return SPIFFS_OK;
}
static s32_t nor_erase(u32_t addr, u32_t size) {
    memset(&nor[addr], 0xff, size);
    return SPIFFS_OK;
}
static spiffs logfs;
static u8_t spiffs_work[2 * 256];
static u8_t spiffs_fds[32 * 4];
static u8_t spiffs_cache[(256 + 32) * 4];

/* ---- SD card for FatFs (the disk layer is the application's) */
static uint8_t sd[64][512];
DSTATUS disk_initialize(BYTE pdrv) { return pdrv ? STA_NOINIT : 0; }
DSTATUS disk_status(BYTE pdrv) { return pdrv ? STA_NOINIT : 0; }
DRESULT disk_read(BYTE pdrv, BYTE *buff, LBA_t sector, UINT count) {
    if (pdrv || sector + count > 64) return RES_PARERR;
    memcpy(buff, sd[sector], count * 512u);
    return RES_OK;
}
DRESULT disk_write(BYTE pdrv, const BYTE *buff, LBA_t sector, UINT count) {
    if (pdrv || sector + count > 64) return RES_PARERR;
    memcpy(sd[sector], buff, count * 512u);
    return RES_OK;
}
DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void *buff) {
    (void)pdrv;
    if (cmd == GET_SECTOR_COUNT) *(LBA_t *)buff = 64;
    return RES_OK;
}
DWORD get_fattime(void) { return ((DWORD)(2024 - 1980) << 25) | (1u << 21) | (1u << 16); }
static FATFS sdfs;

static size_t frame_record(uint8_t *buf, size_t size, uint32_t seq, int32_t value) {
    pb_ostream_t out = pb_ostream_from_buffer(buf, size);
    pb_encode_tag(&out, PB_WT_VARINT, 1);
    pb_encode_varint(&out, seq);
    pb_encode_tag(&out, PB_WT_VARINT, 2);
    pb_encode_svarint(&out, value);
    pb_encode_tag(&out, PB_WT_STRING, 3);
    pb_encode_string(&out, (const pb_byte_t *)"logger", 6);
    return out.bytes_written;
}

static int check_record(const uint8_t *buf, size_t len) {
    pb_istream_t in = pb_istream_from_buffer(buf, len);
    pb_wire_type_t wt;
    uint32_t tag;
    bool eof;
    int fields = 0;
    while (pb_decode_tag(&in, &wt, &tag, &eof)) {
        if (!pb_skip_field(&in, wt)) return -1;
        fields++;
    }
    return fields;
}

int main(void) {
    if (lfs_mount(&cfgfs, &lfs_cfg) != 0) {
        lfs_format(&cfgfs, &lfs_cfg);
        lfs_mount(&cfgfs, &lfs_cfg);
    }
    uint32_t boots = 0;
    lfs_file_t f;
    lfs_file_open(&cfgfs, &f, "boots", LFS_O_RDWR | LFS_O_CREAT);
    lfs_file_read(&cfgfs, &f, &boots, sizeof boots);
    boots++;
    lfs_file_rewind(&cfgfs, &f);
    lfs_file_write(&cfgfs, &f, &boots, sizeof boots);
    lfs_file_close(&cfgfs, &f);

    spiffs_config sc = {0};
    sc.hal_read_f = nor_read;
    sc.hal_write_f = nor_write;
    sc.hal_erase_f = nor_erase;
    sc.phys_size = sizeof nor;
    sc.phys_addr = 0;
    sc.phys_erase_block = 4096;
    sc.log_block_size = 4096;
    sc.log_page_size = 256;
    if (SPIFFS_mount(&logfs, &sc, spiffs_work, spiffs_fds, sizeof spiffs_fds, spiffs_cache, sizeof spiffs_cache, 0) != SPIFFS_OK) {
        SPIFFS_format(&logfs);
        SPIFFS_mount(&logfs, &sc, spiffs_work, spiffs_fds, sizeof spiffs_fds, spiffs_cache, sizeof spiffs_cache, 0);
    }
    uint8_t rec[32];
    spiffs_file log = SPIFFS_open(&logfs, "log", SPIFFS_CREAT | SPIFFS_APPEND | SPIFFS_RDWR, 0);
    for (uint32_t i = 0; i < 8; i++) {
        size_t n = frame_record(rec, sizeof rec, boots * 100 + i, (int32_t)i - 4);
        SPIFFS_write(&logfs, log, rec, (s32_t)n);
    }
    SPIFFS_close(&logfs, log);

    if (f_mount(&sdfs, "", 1) == FR_OK) {
        FIL out;
        char name[16];
        snprintf(name, sizeof name, "day%03lu.log", (unsigned long)boots);
        if (f_open(&out, name, FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
            spiffs_file in = SPIFFS_open(&logfs, "log", SPIFFS_RDONLY, 0);
            s32_t n;
            UINT written;
            while ((n = SPIFFS_read(&logfs, in, rec, sizeof rec)) > 0) {
                if (check_record(rec, (size_t)n) > 0) f_write(&out, rec, (UINT)n, &written);
            }
            SPIFFS_close(&logfs, in);
            f_close(&out);
        }
        f_unmount("");
    }
    for (;;) {
    }
}
