/* rv32-plain: a bare-metal RISC-V sensor without any third-party library.
 * Its own helpers happen to be named like library functions (crc32,
 * adler32, SystemInit, f_open, pbuf_alloc) and its log messages name
 * libraries it does not contain: none of that is a library. */
#include <stddef.h>
#include <stdint.h>

#define UART_TX (*(volatile uint32_t *)0x10013000u)
#define CLOCK_CFG (*(volatile uint32_t *)0x10008000u)

uint32_t SystemCoreClock;

void SystemInit(void) {
    CLOCK_CFG = 0x3u;
    SystemCoreClock = 16000000u;
}

static void put(const char *s) {
    while (*s) UART_TX = (uint32_t)*s++;
}

uint32_t crc32(uint32_t crc, const uint8_t *p, size_t n) {
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t adler32(uint32_t a, const uint8_t *p, size_t n) {
    uint32_t s1 = a & 0xffff, s2 = a >> 16;
    while (n--) {
        s1 = (s1 + *p++) % 65521u;
        s2 = (s2 + s1) % 65521u;
    }
    return (s2 << 16) | s1;
}

/* The record store: fixed slots in flash, opened by name. */
struct slot {
    const char *name;
    uint32_t offset, size;
};
static const struct slot slots[] = {{"cal", 0x0000, 256}, {"log", 0x1000, 4096}};

const struct slot *f_open(const char *name) {
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; i++) {
        const char *a = slots[i].name, *b = name;
        while (*a && *a == *b) a++, b++;
        if (*a == *b) return &slots[i];
    }
    return 0;
}

/* A packet buffer of the radio driver. */
struct pbuf {
    uint8_t data[64];
    uint8_t len;
};
static struct pbuf pool[4];
struct pbuf *pbuf_alloc(uint8_t len) {
    for (int i = 0; i < 4; i++) {
        if (pool[i].len == 0) {
            pool[i].len = len;
            return &pool[i];
        }
    }
    put("radio: out of buffers (no lwIP here, just a ring of four)\n");
    return 0;
}

int main(void) {
    SystemInit();
    put("sensor up: not using littlefs, FreeRTOS or zlib; records checked with crc32\n");
    const struct slot *cal = f_open("cal");
    uint8_t buf[16] = {1, 2, 3};
    uint32_t c = crc32(0, buf, sizeof buf) ^ adler32(1, buf, sizeof buf);
    struct pbuf *p = pbuf_alloc(8);
    if (p && cal) p->data[0] = (uint8_t)(c ^ cal->size);
    for (;;) {
    }
}

__attribute__((naked, section(".text.start"))) void _start(void) {
    __asm__ volatile("la sp, __stack_top\n call main\n 1: j 1b");
}
