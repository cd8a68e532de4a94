// Writes large synthetic ELF32 firmware images for the benchmarks, the same
// bytes for the same seed on every machine. Each image looks like a linked
// Cortex-M build: a code region of Thumb-like halfwords and literal pools
// with read-only strings (log texts, source paths with versioned directory
// names) mixed in, a symbol table with ARM mapping symbols, file symbols,
// library names of every component the database knows, application names
// in many modules, toolchain names and compiler clones, and its string table.
//
//   kestrum_gen_image OUTDIR [a] [b] [c] [--seed N]
//       the three standard images, OUTDIR/image_{a,b,c}.elf (all when none named)
//   kestrum_gen_image --out FILE --size BYTES --symbols N [--paths N] [--seed N] [--random-code]
//       one image of exactly BYTES bytes with N named symbols; --random-code
//       fills the code region with uniform random bytes instead of Thumb-like ones
//   kestrum_gen_image --out FILE --size BYTES --crafted KIND (bench/crafted.h)
//       one of the hostile shapes of crafted.h, of about BYTES bytes
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/crafted.h"
#include "identify/fingerprint.h"

namespace {

// xoshiro256** seeded through splitmix64: fixed arithmetic, so the output
// never depends on the standard library's distributions.
struct rng {
    // xoshiro256** state of four 64-bit words; the constructor fills each from one splitmix64
    // step, so the whole output stream depends on the seed alone.
    uint64_t s[4];
    // Each word takes one splitmix64 step: the seed advances by a fixed increment and the mixed
    // value becomes the word.
    explicit rng(uint64_t seed) {
        for (auto &w : s) {
            seed += 0x9E3779B97F4A7C15ULL;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            w = z ^ (z >> 31);
        }
    }
    // Rotate left by k; the only callers pass 7 and 45, so the shift by 64 - k never reaches 64,
    // which would be undefined.
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t next() {
        // The output comes from s[1] before the state moves, and t keeps the old s[1] shifted,
        // because the update needs it after s[1] has changed.
        uint64_t r = rotl(s[1] * 5, 7) * 9, t = s[1] << 17;
        s[2] ^= s[0]; s[3] ^= s[1]; s[1] ^= s[2]; s[0] ^= s[3];
        s[2] ^= t; s[3] = rotl(s[3], 45);
        return r;
    }
    // 0 .. n-1 (n > 0), by multiply-high.
    uint32_t below(uint32_t n) { return (uint32_t)(((next() >> 32) * (uint64_t)n) >> 32); }
    // 0 .. n-1, small values far more likely (a few big modules, many small).
    uint32_t skewed(uint32_t n) {
        // The top 53 bits over 2^53 give u in [0, 1), with every value exactly representable.
        double u = (double)(next() >> 11) / 9007199254740992.0;
        // Cubing pulls u towards zero: half of all draws have u below 0.5, so u cubed is below
        // 0.125, and for n = 400 half the results fall in 0..49.
        uint32_t i = (uint32_t)(u * u * u * n);
        // Clamps the top end in case the product rounds up to n.
        return i < n ? i : n - 1;
    }
    // below(100) maps the top 32 bits x of a draw to x * 100 >> 32, so x = 0x80000000 gives 50.
    // That makes chance(30) true for the 30 values 0..29, and chance(0) never true.
    bool chance(uint32_t percent) { return below(100) < percent; }
};

// Uniform pick from a fixed array; N comes from the array type, so a list can grow without a count
// to keep in step.
template <size_t N> const char *pick(rng &r, const char *const (&list)[N]) { return list[r.below((uint32_t)N)]; }

// Words for generated names. Adding or reordering entries in any of these lists changes which
// names a given seed yields, but not the image layout.
const char *const WORDS[] = {
    "init", "deinit", "read", "write", "start", "stop", "get", "set", "update", "process", "handle",
    "config", "reset", "enable", "disable", "irq", "callback", "task", "poll", "send", "recv", "open",
    "close", "flush", "alloc", "release", "lock", "unlock", "check", "parse", "encode", "decode", "calc",
    "status", "mode", "buffer", "queue", "timer", "event", "state", "data", "value", "level", "channel",
    "port", "pin", "freq", "temp", "pressure", "speed", "position", "error", "count", "table", "entry",
    "list", "node", "request", "response", "packet", "frame", "header", "cal", "filter", "sample",
    "average", "limit", "threshold", "offset", "scale", "gain", "rate", "period", "duty", "pulse",
    "notify", "register", "lookup", "insert", "remove", "clear", "apply", "commit", "load", "store",
    "erase", "verify", "sync", "wait", "resume", "suspend", "sleep", "wake", "tick", "isr", "dma",
    "tx", "rx", "ack", "nack", "retry", "timeout", "cfg", "ctx", "priv", "internal", "helper",
};

// Module prefixes; module_name favours the entries near the front.
const char *const MODULES[] = {
    "app", "sensor", "motor", "ui", "ble", "ota", "log", "drv", "bsp", "pwr", "batt", "imu",
    "gps", "lcd", "led", "btn", "kbd", "audio", "codec", "cli", "shell", "storage", "net", "mqtt",
    "http", "coap", "json", "proto", "rpc", "fw", "boot", "dfu", "settings", "nvm", "eeprom", "rtos",
    "sched", "ring", "fifo", "pid", "ctrl", "adc_drv", "pwm", "enc", "hall", "foc", "can_bus", "modbus",
    "lin", "rs485", "wdg", "diag", "fault", "alarm", "event", "msg", "ipc", "crc16", "base64", "util",
    "str", "fmt", "math", "vec", "mat", "quat", "kalman", "fusion", "baro", "mag", "accel", "gyro",
    "temp", "humid", "light", "prox", "touch", "haptic", "buzzer", "relay", "valve", "pump", "fan",
    "heater", "therm", "meter", "display", "font", "gfx", "widget", "menu", "screen", "power", "charger",
    "fuel", "rtc_app", "clock", "cal", "test", "selftest", "factory", "prod", "board", "hw", "io",
};

// Suffixes appended by module_name, indexed by how often its draw wraps past the module count.
const char *const MODULE_TAILS[] = {"", "", "", "", "2", "_mgr", "_hal", "_svc", "ctl", "mon", "_core", "_if"};

// Runtime, startup and C library names; make_symbols emits them as global functions. Because
// strtab_builder deduplicates, each name is stored once however often it is drawn.
const char *const TOOLCHAIN_NAMES[] = {
    "__aeabi_uidiv", "__aeabi_idiv", "__aeabi_uidivmod", "__aeabi_ldivmod", "__aeabi_memcpy",
    "__aeabi_memset", "__aeabi_memclr", "__aeabi_dadd", "__aeabi_dmul", "__aeabi_fdiv", "__aeabi_f2d",
    "__udivsi3", "__divsi3", "__gnu_thumb1_case_uqi", "__clzsi2", "__popcountsi2", "_impure_ptr",
    "_global_impure_ptr", "__libc_init_array", "__libc_fini_array", "_init", "_fini", "__bss_start__",
    "__bss_end__", "_sidata", "_sdata", "_edata", "_sbss", "_ebss", "_estack", "__end__", "__stack",
    "__heap_start", "Reset_Handler", "Default_Handler", "NMI_Handler", "HardFault_Handler",
    "SVC_Handler", "PendSV_Handler", "SysTick_Handler", "main", "errno", "environ", "atexit", "exit",
    "abort", "memcpy", "memset", "memmove", "memcmp", "strlen", "strcmp", "strncpy", "strchr",
    "snprintf", "vsnprintf", "printf", "puts", "malloc", "free", "calloc", "realloc", "qsort",
    "_printf_i", "_svfprintf_r", "_sbrk", "_write", "_read", "_close", "_lseek", "_fstat", "_isatty",
    "__sfp", "__sinit", "__smakebuf_r", "__swsetup_r", "_ctype_", "__locale_ctype_ptr",
};

// Suffixes that mark compiler-made copies of a function, appended to whole names: to some required
// exact signatures and to some filler names.
const char *const CLONE_MARKS[] = {
    ".isra.0", ".part.0", ".constprop.0", ".cold", ".lto_priv.0", ".part.1", ".constprop.1",
    ".isra.0.cold", ".clone.0", ".localalias",
};

// Texts for the read-only string runs in write_code, prefixed with "module: " half the time.
const char *const LOG_TEXTS[] = {
    "%s: failed (%d)\n", "init done", "timeout waiting for %s", "error %d at %s:%d", "ok",
    "state %u -> %u", "buffer overflow", "retrying", "ready", "assert failed: %s", "[%08lu] %s",
    "link up", "link down", "connected", "rx %u bytes", "tx %u bytes", "invalid argument",
    "out of memory", "checksum mismatch", "calibration saved",
};

// Versioned source paths, one per component, keyed by the component's name
// in the database. Each names a release directory that the component's own
// hints recognise.
struct versioned_path {
    // Component name as the database spells it.
    const char *rule;
    // Path embedded in the code region.
    const char *path;
};
// write_image takes these in order for every even-numbered path, wrapping around, so each
// component's path appears about equally often.
const versioned_path VERSIONED[] = {
    {"FreeRTOS", "/home/ci/fw/components/FreeRTOS-Kernel-V10.5.1/tasks.c"},
    {"lwIP", "/home/ci/fw/components/lwip-STABLE-2_1_3_RELEASE/src/core/tcp_out.c"},
    {"Mbed TLS", "/home/ci/fw/components/mbedtls-mbedtls-3.5.1/library/ssl_tls.c"},
    {"STM32 HAL", "/home/ci/fw/Drivers/stm32f4xx-hal-driver-1.8.1/Src/stm32f4xx_hal_uart.c"},
    {"Raspberry Pi Pico SDK", "/home/ci/fw/lib/pico-sdk-1.5.1/src/rp2_common/hardware_gpio/gpio.c"},
    {"MAVLink", "/home/ci/fw/lib/mavlink-2.0.12/common/mavlink_msg_heartbeat.h"},
    {"STM32 Standard Peripheral Library",
     "/home/ci/fw/Libraries/STM32F4xx_DSP_StdPeriph_Lib_V1.9.0/Libraries/STM32F4xx_StdPeriph_Driver/src/misc.c"},
    {"STM32 USB Device Library", "/home/ci/fw/Middlewares/STM32_USB_Device_Library-2.11.3/Core/Src/usbd_core.c"},
    {"STM32 LL drivers", "/home/ci/fw/Drivers/stm32f4xx-hal-driver-1.8.1/Src/stm32f4xx_ll_rcc.c"},
    {"CMSIS", "/home/ci/fw/Drivers/cmsis-device-f4-2.6.9/Source/Templates/system_stm32f4xx.c"},
    {"newlib", "/build/newlib-4.3.0/newlib/libc/stdio/vfprintf.c"},
    {"cJSON", "/home/ci/fw/lib/cJSON-1.7.16/cJSON.c"},
    {"wpa_supplicant", "/home/ci/fw/components/wpa_supplicant-2.10/src/rsn_supp/wpa.c"},
    {"FatFs", "/home/ci/fw/Middlewares/fatfs-0.15/source/diskio.c"},
    {"SPIFFS", "/home/ci/fw/lib/spiffs-0.3.7/src/spiffs_nucleus.c"},
    {"LittleFS", "/home/ci/fw/lib/littlefs-2.8.1/lfs.c"},
    {"TinyUSB", "/home/ci/fw/lib/tinyusb-0.15.0/src/device/usbd.c"},
    {"nanopb", "/home/ci/fw/lib/nanopb-0.4.8/pb_decode.c"},
    {"zlib", "/home/ci/fw/lib/zlib-1.3.1/inflate.c"},
    {"libsodium", "/home/ci/fw/lib/libsodium-1.0.19/src/libsodium/sodium/core.c"},
    {"micro-ecc", "/home/ci/fw/lib/micro-ecc-1.1/uECC.c"},
    {"ESP-IDF", "/opt/esp/esp-idf-v5.1.2/components/esp_system/startup.c"},
};

// Application paths, drawn at random for the odd-numbered paths.
const char *const APP_PATHS[] = {
    "../Core/Src/main.c", "../Core/Src/stm32f4xx_it.c", "/home/ci/fw/app/src/sensor_task.c",
    "/home/ci/fw/app/src/motor_ctrl.c", "/home/ci/fw/app/src/ui/menu.c", "/home/ci/fw/app/src/ble/gatt.c",
    "/home/ci/fw/app/src/ota/ota_update.c", "/home/ci/fw/app/src/storage/settings.c",
    "/home/ci/fw/app/include/board_config.h", "/home/ci/fw/app/src/diag/selftest.c",
};

// Values of the ELF symbol type field, packed with the binding as bind << 4 | type.
enum : uint8_t { STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_FILE = 4 };
enum : uint8_t { STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2 };

// One ELF32 symbol before encoding; write_image emits it as the standard 16-byte entry with
// st_other left zero.
struct sym {
    uint32_t name;  // offset in the string table
    // The value is the address, with the low bit set for functions; the size is zero for file
    // symbols.
    uint32_t value, size;
    uint8_t info;
    // Section index: 1 for the code section, 0xFFF1 (absolute) for file symbols.
    uint16_t shndx;
};

// String table under construction; offsets returned by add stay valid because bytes is only ever
// appended to.
struct strtab_builder {
    // Starts with one NUL so that offset 0 is the empty name, which the null symbol at index 0
    // uses.
    std::vector<char> bytes{'\0'};
    // Maps each stored name to its offset; write_image prints its size as the count of distinct
    // names.
    std::unordered_map<std::string, uint32_t> seen;
    // Linkers store a name once however many symbols carry it.
    uint32_t add(const std::string &s) {
        auto it = seen.find(s);
        if (it != seen.end()) return it->second;
        // Example: adding "main" to a fresh table puts it at offset 1 and grows the table to 6
        // bytes; a second add("main") returns 1 without growing it.
        uint32_t off = (uint32_t)bytes.size();
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back('\0');
        seen.emplace(s, off);
        return off;
    }
};

// Uppercases only an ASCII lowercase first letter; an empty word comes back empty.
std::string camel(const char *w) {
    std::string s = w;
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = (char)(s[0] - 'a' + 'A');
    return s;
}

// A name in a component's own style: "tcp_output_queue" after a namespace
// that ends in "_", "xQueueReceiveFrom" after one that does not.
std::string library_name(rng &r, const fingerprint_rule &rule) {
    // Starts from one of the rule's namespaces, chosen uniformly; n_namespaces must be above zero,
    // as below requires.
    std::string s = rule.namespaces[r.below((uint32_t)rule.n_namespaces)];
    // A namespace ending in "_" selects snake case; any other, including an empty one, selects
    // camel case.
    bool snake = !s.empty() && s.back() == '_';
    // One to three words.
    int words = 1 + (int)r.below(3);
    for (int i = 0; i < words; i++) {
        const char *w = pick(r, WORDS);
        if (snake) {
            // No "_" goes before the first word, because the namespace already ends in one.
            if (i) s += '_';
            s += w;
        } else {
            s += camel(w);
        }
    }
    return s;
}

std::string module_name(rng &r) {
    const uint32_t n = (uint32_t)(sizeof MODULES / sizeof MODULES[0]);
    // i % n picks the module, with entries near the front most likely, and i / n, which is 0..3,
    // indexes MODULE_TAILS.
    uint32_t i = r.skewed(n * 4);
    std::string m = MODULES[i % n];
    m += MODULE_TAILS[(i / n) % (sizeof MODULE_TAILS / sizeof MODULE_TAILS[0])];
    return m;
}

// Module name plus one to three "_word" parts, for example "motor_set_speed".
std::string app_name(rng &r) {
    std::string s = module_name(r);
    int words = 1 + (int)r.below(3);
    for (int i = 0; i < words; i++) {
        s += '_';
        s += pick(r, WORDS);
    }
    return s;
}

// Four styles with equal odds: a bare word, a snake pair, a camel pair, or an "s_"-prefixed snake
// pair.
std::string app_local_name(rng &r) {
    switch (r.below(4)) {
    case 0: return pick(r, WORDS);  // "init", "tick": static helpers in many files
    case 1: return std::string(pick(r, WORDS)) + "_" + pick(r, WORDS);
    case 2: return camel(pick(r, WORDS)) + camel(pick(r, WORDS));
    default: return "s_" + std::string(pick(r, WORDS)) + "_" + pick(r, WORDS);
    }
}

// A C file four times in five, C++ otherwise.
std::string file_name(rng &r) {
    return module_name(r) + "_" + pick(r, WORDS) + (r.chance(80) ? ".c" : ".cpp");
}

// Everything write_image needs for one image: the exact file size, the number of symbols besides
// the null one, how many source paths to embed, and the seed.
struct image_plan {
    uint64_t size;
    uint64_t symbols;
    uint64_t paths;
    uint64_t seed;
    // Uniform random bytes where the instructions go: what compiled code of
    // an unknown architecture looks like to a byte walk (every byte value,
    // printable runs anywhere), against the Thumb-like default.
    bool random_code;
};

// Little-endian stores, matching the data-encoding byte of the ELF header; v is truncated to the
// width.
void put16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
}

// Buffered writer of the output file.
struct out_file {
    // Opened and closed by the caller; only drain writes to it.
    FILE *f = nullptr;
    // Pending bytes, written out once they reach 1 MiB.
    std::vector<uint8_t> buf;
    // Bytes handed to fwrite so far, counted even after a failure; written + buf.size() is the
    // current file offset.
    uint64_t written = 0;
    // Sticky flag: set by any short write and checked by write_image after the final drain.
    bool failed = false;
    // Appends a copy of n bytes and drains at 1 MiB, so the buffer holds at most 1 MiB plus the
    // last put.
    void put(const void *p, size_t n) {
        const uint8_t *b = (const uint8_t *)p;
        buf.insert(buf.end(), b, b + n);
        if (buf.size() >= (1u << 20)) drain();
    }
    void byte(uint8_t b) {
        buf.push_back(b);
        if (buf.size() >= (1u << 20)) drain();
    }
    // Zero padding, one byte at a time through byte, so it drains like any other write.
    void zeros(uint64_t n) {
        while (n--) byte(0);
    }
    void drain() {
        // An empty buffer is skipped, so a drain with nothing pending does nothing.
        if (!buf.empty() && fwrite(buf.data(), 1, buf.size(), f) != buf.size()) failed = true;
        written += buf.size();
        buf.clear();
    }
};

// The code region: Thumb-like halfwords, literal pools, and from time to
// time a run of NUL-terminated read-only strings. Source paths are placed
// at evenly spread positions, each padded with NULs like a string pool.
void write_code(out_file &o, rng &r, uint64_t len, const std::vector<std::string> &paths, bool random_code) {
    // File offset where the region begins (64 in write_image); pos measures from here.
    const uint64_t start = o.written + o.buf.size();
    auto pos = [&] { return o.written + o.buf.size() - start; };
    size_t next_path = 0;
    // Path i goes at the middle of the i-th of paths.size() equal slices: for len 1000 and two
    // paths, at 250 and 750. With no paths the threshold is len, which is never reached.
    auto path_at = [&](size_t i) { return paths.empty() ? len : len * (2 * i + 1) / (2 * paths.size()); };
    // The first string run comes after 2 KiB to 10 KiB of code, and each run schedules the next
    // the same way.
    uint64_t next_strings = 2048 + r.below(8192);
    // Every branch writes whole 4-byte steps or pads to a multiple of 4, so the loop stops fewer
    // than 4 bytes short and the final loop zero-fills the rest.
    while (pos() + 4 <= len) {
        uint64_t p = pos();
        // Paths take precedence over strings and code. Once the position passes a path's
        // threshold, that path is written at the next step, so it may land a little after its
        // slot.
        if (next_path < paths.size() && p >= path_at(next_path)) {
            const std::string &s = paths[next_path++];
            // A path that would not fit with its padding is dropped; next_path has already
            // advanced, so the loop goes on to the next path or to code.
            if (p + s.size() + 8 > len) continue;
            // A leading NUL makes the path begin a new string, as in a string pool.
            o.byte(0);
            o.put(s.data(), s.size());
            o.byte(0);
            while (pos() % 4) o.byte(0);
            continue;
        }
        if (p >= next_strings) {
            // The next run is scheduled from where this one starts.
            next_strings = p + 2048 + r.below(8192);
            int n = 1 + (int)r.below(6);
            // One to six strings, stopping within 64 bytes of the end so that these short texts
            // and their NULs never run past the region.
            for (int i = 0; i < n && pos() + 64 < len; i++) {
                const char *t = pick(r, LOG_TEXTS);
                if (r.chance(50)) {
                    std::string s = module_name(r) + ": " + t;
                    o.put(s.data(), s.size());
                } else {
                    o.put(t, strlen(t));
                }
                o.byte(0);
            }
            while (pos() % 4) o.byte(0);
            // Every string run ends 4-aligned, so the code steps after it stay aligned.
            continue;
        }
        uint8_t h[4];
        // With --random-code, every step is one uniform 32-bit draw stored little-endian.
        if (random_code) {
            put32(h, (uint32_t)r.next());
            o.put(h, 4);
            continue;
        }
        // k chooses the kind of word: 6 in 100 are literals, 8 in 100 are BL pairs, and the rest
        // are two halfwords from the table below; x supplies the varying bits.
        uint32_t k = r.below(100), x = (uint32_t)r.next();
        if (k < 6) {  // literal: a flash or RAM address
            // Three in 100 point into flash at 0x08000000 and three into RAM at 0x20000000, each
            // at a 4-aligned offset below 256 KiB taken from x.
            put32(h, (k < 3 ? 0x08000000u : 0x20000000u) | (x & 0x3FFFCu));
            o.put(h, 4);
        } else if (k < 14) {  // BL
            // Each half of the pair takes 11 bits from x.
            put16(h, 0xF000 | (x & 0x7FF));
            put16(h + 2, 0xF800 | ((x >> 11) & 0x7FF));
            o.put(h, 4);
        } else {
            // base[j] | (bits & mask[j]) fills each halfword's masked field from x; the two arrays
            // must stay the same length and in step.
            static const uint16_t base[] = {0x4600, 0x6800, 0x6000, 0x2000, 0xB500, 0xBD00, 0xD000,
                                            0x1C00, 0x4200, 0xE000, 0x3000, 0x7800, 0x7000, 0x9800,
                                            0x9000, 0x0000, 0x4770, 0xBF00};
            static const uint16_t mask[] = {0x00FF, 0x07FF, 0x07FF, 0x07FF, 0x00FF, 0x00FF, 0x0FFF,
                                            0x01FF, 0x00FF, 0x07FF, 0x07FF, 0x07FF, 0x07FF, 0x07FF,
                                            0x07FF, 0x0000, 0x0000, 0x0000};
            for (int i = 0; i < 2; i++) {
                uint32_t j = r.below((uint32_t)(sizeof base / sizeof base[0]));
                // The first halfword uses the low 16 bits of x, the second the high 16.
                put16(h + 2 * i, base[j] | ((x >> (16 * i)) & mask[j]));
            }
            o.put(h, 4);
        }
    }
    while (pos() < len) o.byte(0);
}

// Builds the symbol list: every signature of every rule at least as often
// as its rule needs, the rest drawn from the mix below, spread at random.
void make_symbols(rng &r, uint64_t count, strtab_builder &st, std::vector<sym> &locals,
                  std::vector<sym> &globals) {
    // Addresses start here and only grow, so symbols are in address order of creation.
    uint32_t addr = 0x08000200;
    auto add = [&](const std::string &name, uint8_t bind, uint8_t type, uint16_t shndx) {
        sym s;
        s.name = st.add(name);
        // Functions get the low address bit set, the Thumb convention for code addresses.
        s.value = type == STT_FUNC ? (addr | 1) : addr;
        // Sizes run from 4 to 256 in steps of 4; file symbols have size 0.
        s.size = type == STT_FILE ? 0 : 4 + 4 * r.below(64);
        s.info = (uint8_t)(bind << 4 | type);
        s.shndx = shndx;
        // The next symbol starts 4 to 66 bytes further on, regardless of the size just drawn, so
        // symbol ranges may overlap.
        addr += 4 + 2 * r.below(32);
        (bind == STB_LOCAL ? locals : globals).push_back(s);
    };

    // Signatures: exact patterns (some as compiler clones) and enough names
    // under each prefix pattern.
    std::vector<std::string> required;
    // Walks every signature of every rule in database order; that order fixes which draws each
    // signature consumes.
    for (int32_t i = 0; i < FINGERPRINT_DB_COUNT; i++) {
        const fingerprint_rule &rule = FINGERPRINT_DB[i];
        for (int32_t j = 0; j < rule.n_sigs; j++) {
            const fingerprint_sig &sig = rule.sigs[j];
            if (sig.kind == SIG_EXACT) {
                // One exact name in five gets a clone suffix appended.
                required.push_back(r.chance(20) ? std::string(sig.pattern) + pick(r, CLONE_MARKS) : sig.pattern);
            } else {
                // Any non-exact kind is treated as a prefix and gets its minimum count plus two
                // names, at least three. The trailing index k makes them distinct, as in pattern +
                // "Init" + "0".
                int need = sig.min_count < 1 ? 1 : sig.min_count;
                for (int k = 0; k < need + 2; k++)
                    required.push_back(std::string(sig.pattern) + camel(pick(r, WORDS)) + std::to_string(k));
            }
        }
    }
    // When count is below the number of signatures, the list is cut and the signatures at its end
    // are left out. count must be above zero, which main ensures.
    if (required.size() > count) required.resize(count);
    // Positions of the required names among all symbols.
    std::vector<uint64_t> slot(required.size());
    // A random slot per required name, modulo count.
    for (auto &s : slot) s = r.next() % count;

    std::vector<char> taken(count, 0);
    // Linear probing with wraparound resolves clashes. It always ends, because there are never
    // more required names than slots.
    for (size_t i = 0; i < slot.size(); i++) {
        while (taken[slot[i]]) slot[i] = (slot[i] + 1) % count;
        taken[slot[i]] = 1;
    }
    // -1 marks a slot left for filler; any other value indexes required.
    std::vector<int32_t> req_at(count, -1);
    for (size_t i = 0; i < slot.size(); i++) req_at[slot[i]] = (int32_t)i;

    for (uint64_t i = 0; i < count; i++) {
        if (req_at[i] >= 0) {
            // Required names always become global functions in the code section.
            add(required[(size_t)req_at[i]], STB_GLOBAL, STT_FUNC, 1);
            continue;
        }
        // Filler mix per 100 draws: 24 mapping symbols, 4 file symbols, 26 library names, 26
        // application names, 8 local helpers, 6 toolchain names and 6 clone-suffixed names.
        uint32_t k = r.below(100);
        if (k < 24) {  // ARM mapping symbols: code and data markers
            // "$t" 70 percent of the time, "$d" otherwise; the string table stores each only once.
            add(r.chance(70) ? "$t" : "$d", STB_LOCAL, STT_NOTYPE, 1);
        } else if (k < 28) {
            // File symbols are local and absolute, with section index 0xFFF1.
            add(file_name(r), STB_LOCAL, STT_FILE, 0xFFF1);
        } else if (k < 54) {
            // Library names favour the rules at the front of the database.
            const fingerprint_rule &rule = FINGERPRINT_DB[r.skewed((uint32_t)FINGERPRINT_DB_COUNT)];
            add(library_name(r, rule), r.chance(30) ? STB_LOCAL : STB_GLOBAL, STT_FUNC, 1);
        } else if (k < 80) {
            add(app_name(r), r.chance(40) ? STB_LOCAL : STB_GLOBAL, r.chance(85) ? STT_FUNC : STT_OBJECT, 1);
        } else if (k < 88) {
            add(app_local_name(r), STB_LOCAL, STT_FUNC, 1);
        } else if (k < 94) {
            add(pick(r, TOOLCHAIN_NAMES), STB_GLOBAL, STT_FUNC, 1);
        } else {
            // Clones copy an application or library name; here the library rule is chosen
            // uniformly, not skewed.
            std::string base = r.chance(50) ? app_name(r)
                                            : library_name(r, FINGERPRINT_DB[r.below((uint32_t)FINGERPRINT_DB_COUNT)]);
            add(base + pick(r, CLONE_MARKS), STB_LOCAL, STT_FUNC, 1);
        }
    }
}

// Returns 0 on success and 1 on any failure, after printing the reason. The rng is consumed by
// symbols, then paths, then code, so reordering these steps changes every later byte for a given
// seed.
int write_image(const char *path, const image_plan &plan) {
    struct stat sb;
    // Refuses an existing path that is not a regular file, such as a directory or symlink; lstat
    // examines the link itself.
    if (lstat(path, &sb) == 0 && !S_ISREG(sb.st_mode)) {
        fprintf(stderr, "gen_image: %s exists and is not a regular file; not touching it\n", path);
        return 1;
    }
    rng r(plan.seed);
    strtab_builder st;
    std::vector<sym> locals, globals;
    // Symbols are built first because the tail size, and so the code length, depends on them.
    make_symbols(r, plan.symbols, st, locals, globals);

    std::vector<std::string> paths;
    const size_t nv = sizeof VERSIONED / sizeof VERSIONED[0], na = sizeof APP_PATHS / sizeof APP_PATHS[0];
    // Even indices take the VERSIONED paths in order, wrapping; odd ones take a random application
    // path. For example, --paths 300 gives 150 of each.
    for (uint64_t i = 0; i < plan.paths; i++)
        paths.push_back(i % 2 == 0 ? VERSIONED[(i / 2) % nv].path : APP_PATHS[r.below((uint32_t)na)]);

    // Section names; their offsets 1, 7, 15 and 23 are the name fields of the section headers
    // below.
    static const char shstr[] = "\0.text\0.symtab\0.strtab\0.shstrtab";
    // 33 bytes, padded to 36 in the file.
    const uint64_t shstr_len = sizeof shstr;  // with the final NUL
    // One extra entry for the null symbol at index 0.
    const uint64_t nsyms = 1 + locals.size() + globals.size();
    // The code follows a 64-byte area: the 52-byte ELF32 header padded with zeros.
    const uint64_t code_off = 64;
    auto align4 = [](uint64_t v) { return (v + 3) & ~3ULL; };
    // Everything after the code: the symbol table of 16-byte entries, the string table and the
    // section-name table, each padded to 4, plus five 40-byte section headers. Example: 10,001
    // entries take 160,016 bytes.
    const uint64_t tail = align4(nsyms * 16) + align4(st.bytes.size()) + align4(shstr_len) + 5 * 40;
    // At least 4 KiB must remain for code, and the size must fit ELF32's 32-bit offsets.
    if (plan.size < code_off + tail + 4096 || plan.size > 0xFFFFFFFFULL) {
        fprintf(stderr, "gen_image: %" PRIu64 " bytes cannot hold %" PRIu64 " symbols\n", plan.size, plan.symbols);
        return 1;
    }
    // The code region takes all remaining space, so the file comes out at exactly plan.size bytes.
    const uint64_t code_len = plan.size - code_off - tail;
    const uint64_t sym_off = code_off + code_len;
    const uint64_t str_off = sym_off + align4(nsyms * 16);
    const uint64_t shstr_off = str_off + align4(st.bytes.size());
    const uint64_t sh_off = shstr_off + align4(shstr_len);

    out_file o;
    o.f = fopen(path, "wb");
    if (!o.f) {
        fprintf(stderr, "gen_image: cannot write %s: %s\n", path, strerror(errno));
        return 1;
    }
    // Magic, then class 1 (32-bit), data 1 (little-endian) and version 1; the rest stays zero.
    uint8_t h[64] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    put16(h + 16, 2);           // executable
    put16(h + 18, 0x28);        // ARM
    // ELF version.
    put32(h + 20, 1);
    put32(h + 24, 0x08000201);  // entry
    // File offset of the section headers.
    put32(h + 32, (uint32_t)sh_off);
    put32(h + 36, 0x05000200);  // EABI5, soft float
    // ELF header size.
    put16(h + 40, 52);
    // Program header entry size; the count at offset 44 stays zero.
    put16(h + 42, 32);
    // Section header entry size.
    put16(h + 46, 40);
    // Five section headers.
    put16(h + 48, 5);
    // Index of .shstrtab among them.
    put16(h + 50, 4);
    o.put(h, 64);

    write_code(o, r, code_len, paths, plan.random_code);

    // Entry 0 of the symbol table is all zeros, as ELF requires.
    o.zeros(16);  // the null symbol
    // Locals come before globals, as ELF requires; the .symtab header's info field gives the index
    // of the first global.
    for (const std::vector<sym> *part : {&locals, &globals}) {
        for (const sym &s : *part) {
            uint8_t e[16] = {0};
            put32(e, s.name);
            put32(e + 4, s.value);
            put32(e + 8, s.size);
            e[12] = s.info;
            put16(e + 14, s.shndx);
            o.put(e, 16);
        }
    }
    // Each pad matches the aligned size that tail and the offsets assumed, which keeps the next
    // table at its computed offset.
    o.zeros(align4(nsyms * 16) - nsyms * 16);
    o.put(st.bytes.data(), st.bytes.size());
    o.zeros(align4(st.bytes.size()) - st.bytes.size());
    o.put(shstr, shstr_len);
    o.zeros(align4(shstr_len) - shstr_len);

    struct shdr {
        uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
    };
    // Null header; .text (PROGBITS, alloc and exec, at flash address 0x08000000); .symtab (linked
    // to section 3, info set to the first global index); .strtab; and .shstrtab.
    const shdr sections[5] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, 6, 0x08000000, (uint32_t)code_off, (uint32_t)code_len, 0, 0, 4, 0},
        {7, 2, 0, 0, (uint32_t)sym_off, (uint32_t)(nsyms * 16), 3, (uint32_t)(1 + locals.size()), 4, 16},
        {15, 3, 0, 0, (uint32_t)str_off, (uint32_t)st.bytes.size(), 0, 0, 1, 0},
        {23, 3, 0, 0, (uint32_t)shstr_off, (uint32_t)shstr_len, 0, 0, 1, 0},
    };
    // Each header is its ten 32-bit fields in order, little-endian.
    for (const shdr &s : sections) {
        uint8_t e[40];
        const uint32_t f[10] = {s.name, s.type, s.flags, s.addr, s.offset, s.size, s.link, s.info, s.align, s.entsize};
        for (int i = 0; i < 10; i++) put32(e + 4 * i, f[i]);
        o.put(e, 40);
    }
    // Flushes the rest, so written counts every byte.
    o.drain();
    // A total other than plan.size means the layout arithmetic and the bytes actually written
    // disagree.
    bool bad = o.failed || o.written != plan.size;
    if (fclose(o.f) != 0) bad = true;
    if (bad) {
        fprintf(stderr, "gen_image: writing %s failed\n", path);
        return 1;
    }
    printf("%s: %" PRIu64 " bytes, %" PRIu64 " symbols, %zu distinct names, %zu paths\n", path, plan.size,
           plan.symbols, st.seen.size(), paths.size());
    return 0;
}

// Accepts decimal, 0x hex or leading-0 octal, as strtoull does with base 0. Fails on empty input,
// trailing characters or overflow, leaving *v untouched.
bool parse_u64(const char *s, uint64_t *v) {
    char *end = nullptr;
    errno = 0;
    unsigned long long x = strtoull(s, &end, 0);
    if (errno || !end || *end || end == s) return false;
    *v = x;
    return true;
}

// Returns 2 for bad arguments, distinct from the 1 returned for failed writes.
int usage() {
    fprintf(stderr,
            "usage: kestrum_gen_image OUTDIR [a] [b] [c] [--seed N]\n"
            "       kestrum_gen_image --out FILE --size BYTES --symbols N [--paths N] [--seed N] [--random-code]\n"
            "       kestrum_gen_image --out FILE --size BYTES --crafted KIND\n"
            "       (KIND: collide twice digits tail symtabs folder source dots nines unders dotc symheaders anchors)\n");
    return 2;
}

// Matches kind against CRAFTED_NAMES, so the list in the usage text has to follow those names.
int write_crafted(const char *path, const char *kind, uint64_t size) {
    int k = -1;
    // There is no break, but the names are distinct, so at most one matches.
    for (int i = 0; i < CRAFTED_COUNT; i++)
        if (!strcmp(kind, CRAFTED_NAMES[i])) k = i;
    if (k < 0) return usage();
    struct stat sb;
    if (lstat(path, &sb) == 0 && !S_ISREG(sb.st_mode)) {
        fprintf(stderr, "gen_image: %s exists and is not a regular file; not touching it\n", path);
        return 1;
    }
    std::vector<uint8_t> v = crafted_image((crafted_kind)k, size);
    // An empty image, which crafted_image returns for a size past 4 GiB, is reported as a write
    // failure without creating the file.
    FILE *f = v.empty() ? nullptr : fopen(path, "wb");
    bool bad = !f || fwrite(v.data(), 1, v.size(), f) != v.size();
    if (f && fclose(f) != 0) bad = true;
    if (bad) {
        fprintf(stderr, "gen_image: writing %s failed\n", path);
        return 1;
    }
    printf("%s: %zu bytes, crafted %s\n", path, v.size(), kind);
    return 0;
}

}  // namespace

// Three modes: --out with --crafted, --out alone, or an output directory for the standard images.
// Returns 0, 1 for a failed write or 2 for bad arguments.
int main(int argc, char **argv) {
    // A size or symbol count of 0 means it was not given.
    uint64_t seed = 20261213, size = 0, symbols = 0, npaths = 300;
    const char *out = nullptr, *dir = nullptr, *crafted = nullptr;
    bool random_code = false;
    std::vector<char> which;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // A value option given as the last argument has no value, so it falls through to usage.
        bool has_value = i + 1 < argc;
        if (!strcmp(a, "--seed") && has_value) {
            if (!parse_u64(argv[++i], &seed)) return usage();
        } else if (!strcmp(a, "--out") && has_value) {
            out = argv[++i];
        } else if (!strcmp(a, "--size") && has_value) {
            if (!parse_u64(argv[++i], &size)) return usage();
        } else if (!strcmp(a, "--symbols") && has_value) {
            if (!parse_u64(argv[++i], &symbols)) return usage();
        } else if (!strcmp(a, "--crafted") && has_value) {
            crafted = argv[++i];
        } else if (!strcmp(a, "--random-code")) {
            random_code = true;
        } else if (!strcmp(a, "--paths") && has_value) {
            if (!parse_u64(argv[++i], &npaths)) return usage();
        } else if ((!strcmp(a, "a") || !strcmp(a, "b") || !strcmp(a, "c")) && dir) {
            which.push_back(a[0]);
        } else if (a[0] != '-' && !dir && !out) {
            dir = a;
        } else {
            return usage();
        }
    }
    // Crafted mode needs a size; --random-code does not apply to it.
    if (out && crafted) {
        if (dir || size == 0 || random_code) return usage();
        return write_crafted(out, crafted, size);
    }
    if (out) {
        if (dir || size == 0 || symbols == 0) return usage();
        return write_image(out, image_plan{size, symbols, npaths, seed, random_code});
    }
    // --random-code applies only to single images.
    if (!dir || random_code) return usage();
    if (which.empty()) which = {'a', 'b', 'c'};
    struct stat sb;
    // Creates the directory only when stat fails; parent directories are not created.
    if (stat(dir, &sb) != 0 && mkdir(dir, 0755) != 0) {
        fprintf(stderr, "gen_image: cannot create %s: %s\n", dir, strerror(errno));
        return 1;
    }
    for (char w : which) {
        image_plan p{};
        switch (w) {
        // a is 1 MiB with 10,000 symbols and 60 paths; b is 64 MiB with 500,000 and 300; c is 512
        // MiB with 2,000,000 and 600. Each image gets its own seed offset, so their draws differ.
        case 'a': p = {1ULL << 20, 10000, 60, seed, false}; break;
        case 'b': p = {64ULL << 20, 500000, 300, seed + 1, false}; break;
        default: p = {512ULL << 20, 2000000, 600, seed + 2, false}; break;
        }
        std::string path = std::string(dir) + "/image_" + w + ".elf";
        if (write_image(path.c_str(), p) != 0) return 1;
    }
    return 0;
}
