// The extended evidence of each component, read from the libraries' own
// sources and release archives. Keep entries grouped by component in the
// database's order, so that a reader can hold this file against it.
#include "evidence/evidence_db.h"

// Spelled exactly like the component field of the ESP-IDF rows in the tables below, because every
// entry names its component by that display text; changing one spelling without the others splits
// the component in two.
const char EV_ESP_IDF[] = "ESP-IDF";
// Spelled exactly like the component field of the Pico SDK rows in EV_TEXT_FORMS, EV_PATHS and
// EV_UNITS, for the same reason as EV_ESP_IDF.
const char EV_PICO_SDK[] = "Raspberry Pi Pico SDK";

// Expands to four table rows for one STM32 family by joining string literals: FAMILY_FORMS("f4",
// "F4") gives "stm32f4xx_hal_driver-" twice (HAL with file_part "xx_hal", LL with "xx_ll_"), then
// "cmsis_device_f4-" and "cmsis-device-f4-". The HAL and LL rows differ only in file_part. The
// body ends without a comma, so each use in the table is followed by one like any other row.
#define FAMILY_FORMS(fam, FAM)                                                  \
    {"STM32 HAL", "stm32" fam "xx_hal_driver-", nullptr, EVM_ARCHIVE_FOLDER, "xx_hal"}, \
    {"STM32 LL drivers", "stm32" fam "xx_hal_driver-", nullptr, EVM_ARCHIVE_FOLDER, "xx_ll_"}, \
    {"CMSIS", "cmsis_device_" fam "-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},             \
    {"CMSIS", "cmsis-device-" fam "-", nullptr, EVM_ARCHIVE_FOLDER, nullptr}

const ev_text_form EV_TEXT_FORMS[] = {
    // FreeRTOS: the kernel's GitHub archives drop the tag's "V"
    // (FreeRTOS-Kernel-10.5.1); the distribution's are dated (FreeRTOS-202212.00).
    {"FreeRTOS", "FreeRTOS-Kernel-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"FreeRTOS", "FreeRTOS-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"FreeRTOS", "FreeRTOSv", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    // lwIP: the Server header of its HTTP server, LWIP_VERSION_STRING.
    {"lwIP", "lwIP/", nullptr, EVM_VERSION_STRING, nullptr},
    {"lwIP", "lwip-STABLE-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"lwIP", "lwip-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    // Mbed TLS: MBEDTLS_VERSION_STRING_FULL ("mbed TLS" up to 2.x, "Mbed TLS"
    // from 3.0), which version.c copies out; archives of tags v2.28.3 and
    // mbedtls-2.28.3.
    {"Mbed TLS", "mbed TLS ", nullptr, EVM_VERSION_STRING, nullptr},
    {"Mbed TLS", "Mbed TLS ", nullptr, EVM_VERSION_STRING, nullptr},
    {"Mbed TLS", "mbedtls-mbedtls-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"Mbed TLS", "mbedtls-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    // STM32 HAL and LL (one repository per family) and CMSIS device headers:
    // GitHub archives of tags v1.8.3 unpack to stm32f4xx_hal_driver-1.8.3/.
    FAMILY_FORMS("c0", "C0"), FAMILY_FORMS("f0", "F0"), FAMILY_FORMS("f1", "F1"), FAMILY_FORMS("f2", "F2"),
    FAMILY_FORMS("f3", "F3"), FAMILY_FORMS("f4", "F4"), FAMILY_FORMS("f7", "F7"), FAMILY_FORMS("g0", "G0"),
    FAMILY_FORMS("g4", "G4"), FAMILY_FORMS("h5", "H5"), FAMILY_FORMS("h7", "H7"), FAMILY_FORMS("l0", "L0"),
    FAMILY_FORMS("l1", "L1"), FAMILY_FORMS("l4", "L4"), FAMILY_FORMS("l5", "L5"), FAMILY_FORMS("u5", "U5"),
    FAMILY_FORMS("wb", "WB"), FAMILY_FORMS("wl", "WL"),
    {"CMSIS", "CMSIS_5-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"CMSIS", "CMSIS_6-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    // Raspberry Pi Pico SDK: the GitHub archive and the SDK's own banner.
    {"Raspberry Pi Pico SDK", "pico-sdk-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"Raspberry Pi Pico SDK", "pico_sdk-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"MAVLink", "mavlink-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"STM32 Standard Peripheral Library", "STM32F4xx_DSP_StdPeriph_Lib_V", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"STM32 Standard Peripheral Library", "STM32F10x_StdPeriph_Lib_V", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"STM32 Standard Peripheral Library", "STM32F30x_DSP_StdPeriph_Lib_V", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"STM32 USB Device Library", "stm32_mw_usb_device-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"STM32 USB Device Library", "STM32_USB_Device_Library-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"newlib", "newlib-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    // cJSON: the GitHub archive, and Debian's source folder in lower case.
    {"cJSON", "cJSON-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"cJSON", "cjson-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    // wpa_supplicant: its version line ("wpa_supplicant v2.10\nCopyright ...")
    // and the hostap tags hostap_2_10.
    {"wpa_supplicant", "wpa_supplicant v", nullptr, EVM_VERSION_STRING, nullptr},
    {"wpa_supplicant", "wpa_supplicant-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"wpa_supplicant", "hostap_", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"FatFs", "fatfs-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"SPIFFS", "spiffs-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"LittleFS", "littlefs-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"TinyUSB", "tinyusb-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"nanopb", "nanopb-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    // zlib: the copyright strings of deflate.c and inftrees.c.
    {"zlib", "deflate ", " Copyright ", EVM_VERSION_STRING, nullptr},
    {"zlib", "inflate ", " Copyright ", EVM_VERSION_STRING, nullptr},
    {"zlib", "zlib-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"libsodium", "libsodium-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"micro-ecc", "micro-ecc-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
    {"ESP-IDF", "esp-idf-", nullptr, EVM_ARCHIVE_FOLDER, nullptr},
};
// The table has no terminating row, so readers loop up to this count; because it is derived from
// sizeof, adding or removing a row keeps it right without further edits.
const int32_t EV_TEXT_FORM_COUNT = (int32_t)(sizeof EV_TEXT_FORMS / sizeof EV_TEXT_FORMS[0]);

const ev_data_symbol EV_DATA_SYMBOLS[] = {
    {"zlib", "deflate_copyright", "deflate ", " Copyright "},
    {"zlib", "inflate_copyright", "inflate ", " Copyright "},
    {"wpa_supplicant", "wpa_supplicant_version", "wpa_supplicant v", nullptr},
};
// Derived from the table's size like the other counts; the table has no terminating row.
const int32_t EV_DATA_SYMBOL_COUNT = (int32_t)(sizeof EV_DATA_SYMBOLS / sizeof EV_DATA_SYMBOLS[0]);

// FN_STRING functions return a pointer to the bare version text. HAL_GetHalVersion packs the
// version into one word: 0x01080300 reads as main 1, sub1 8, sub2 3, rc 0, which is version 1.8.3.
const ev_function EV_FUNCTIONS[] = {
    {"zlib", "zlibVersion", FN_STRING},
    {"libsodium", "sodium_version_string", FN_STRING},
    {"STM32 HAL", "HAL_GetHalVersion", FN_PACKED_BYTES},
};
// Derived from the table's size; readers loop up to it.
const int32_t EV_FUNCTION_COUNT = (int32_t)(sizeof EV_FUNCTIONS / sizeof EV_FUNCTIONS[0]);

// A fragment matches anywhere in a path, so a leading "/" keeps it from starting inside a longer
// folder name. The lower-case and capitalised lwIP folder spellings are separate rows. Rows with
// strong 0 are bare file names; SEGGER RTT has only such a row, so by the rule on ev_path its path
// alone never makes a finding. "littlefs/lfs.c" is strong because the folder qualifies the file
// name, while "lfs.c" on its own is not.
const ev_path EV_PATHS[] = {
    {"FreeRTOS", "FreeRTOS/Source/", 1},
    {"FreeRTOS", "FreeRTOS-Kernel/", 1},
    {"lwIP", "lwip/src/core/", 1},
    {"lwIP", "LwIP/src/core/", 1},
    {"lwIP", "lwip/src/netif/", 1},
    {"lwIP", "LwIP/src/netif/", 1},
    {"lwIP", "lwip/src/api/", 1},
    {"lwIP", "LwIP/src/api/", 1},
    {"Mbed TLS", "mbedtls/library/", 1},
    {"STM32 HAL", "_HAL_Driver/Src/", 1},
    {"Raspberry Pi Pico SDK", "pico-sdk/src/", 1},
    {"Raspberry Pi Pico SDK", "/src/rp2_common/hardware_", 1},
    {"Raspberry Pi Pico SDK", "/src/rp2_common/pico_", 1},
    {"Raspberry Pi Pico SDK", "/src/common/pico_", 1},
    {"STM32 Standard Peripheral Library", "_StdPeriph_Driver/src/", 1},
    {"STM32 USB Device Library", "STM32_USB_Device_Library/Core/Src/", 1},
    {"STM32 USB Device Library", "STM32_USB_Device_Library/Class/", 1},
    {"newlib", "newlib/libc/", 1},
    {"cJSON", "cJSON.c", 0},
    {"wpa_supplicant", "wpa_supplicant/src/", 1},
    {"wpa_supplicant", "/src/rsn_supp/", 1},
    {"wpa_supplicant", "/src/eap_peer/", 1},
    {"FatFs", "FatFs/source/", 1},
    {"FatFs", "FatFs/src/", 1},
    {"SPIFFS", "spiffs_nucleus.c", 0},
    {"LittleFS", "littlefs/lfs.c", 1},
    {"LittleFS", "lfs.c", 0},
    {"TinyUSB", "tinyusb/src/", 1},
    {"nanopb", "pb_decode.c", 0},
    {"nanopb", "pb_encode.c", 0},
    {"zlib", "zlib/deflate.c", 1},
    {"zlib", "zlib/inflate.c", 1},
    {"zlib", "zlib/inftrees.c", 1},
    {"libsodium", "src/libsodium/", 1},
    {"micro-ecc", "uECC.c", 0},
    {"SEGGER RTT", "SEGGER_RTT.c", 0},
    {"ESP-IDF", "esp-idf/components/", 1},
    {"ESP-IDF", "/components/esp_system/", 1},
    {"ESP-IDF", "/components/esp_hw_support/", 1},
};
// Derived from the table's size; the table has no terminating row.
const int32_t EV_PATH_COUNT = (int32_t)(sizeof EV_PATHS / sizeof EV_PATHS[0]);

// "*" stands for any run of bytes. "stm32f4xx_hal_uart" matches "stm32*xx_hal_*" with "f4" and
// "uart", and "stm32f4xx_hal" matches "stm32*xx_hal". Stems with generic 1, such as tasks, port,
// sha256 and gpio, count only beside a distinctive stem of the same component. Every component
// listed here has at least one distinctive stem. newlib and libsodium have no rows; their objects
// are placed through EV_UNIT_PREFIXES instead.
const ev_unit EV_UNITS[] = {
    {"FreeRTOS", "tasks", 1}, {"FreeRTOS", "queue", 1}, {"FreeRTOS", "list", 1}, {"FreeRTOS", "timers", 1},
    {"FreeRTOS", "port", 1}, {"FreeRTOS", "event_groups", 0}, {"FreeRTOS", "stream_buffer", 0},
    {"FreeRTOS", "croutine", 0}, {"FreeRTOS", "heap_1", 0}, {"FreeRTOS", "heap_2", 0},
    {"FreeRTOS", "heap_3", 0}, {"FreeRTOS", "heap_4", 0}, {"FreeRTOS", "heap_5", 0},
    {"FreeRTOS", "mpu_wrappers", 0}, {"FreeRTOS", "portasm", 0},

    {"lwIP", "pbuf", 0}, {"lwIP", "etharp", 0}, {"lwIP", "tcp_in", 0}, {"lwIP", "tcp_out", 0},
    {"lwIP", "netif", 0}, {"lwIP", "memp", 0}, {"lwIP", "ip4_addr", 0}, {"lwIP", "ip4_frag", 0},
    {"lwIP", "inet_chksum", 0}, {"lwIP", "timeouts", 0}, {"lwIP", "tcpip", 0}, {"lwIP", "api_lib", 0},
    {"lwIP", "api_msg", 0}, {"lwIP", "netbuf", 0}, {"lwIP", "netdb", 0}, {"lwIP", "autoip", 0},
    {"lwIP", "igmp", 0}, {"lwIP", "nd6", 0}, {"lwIP", "mld6", 0}, {"lwIP", "ethip6", 0},
    {"lwIP", "altcp", 0}, {"lwIP", "altcp_tcp", 0}, {"lwIP", "slipif", 0}, {"lwIP", "ip4", 0},
    {"lwIP", "dhcp", 1}, {"lwIP", "dns", 1}, {"lwIP", "tcp", 1}, {"lwIP", "udp", 1}, {"lwIP", "raw", 1},
    {"lwIP", "mem", 1}, {"lwIP", "def", 1}, {"lwIP", "init", 1}, {"lwIP", "sys", 1}, {"lwIP", "stats", 1},
    {"lwIP", "ethernet", 1}, {"lwIP", "ip", 1}, {"lwIP", "icmp", 1}, {"lwIP", "err", 1},
    {"lwIP", "sockets", 1}, {"lwIP", "icmp6", 1}, {"lwIP", "ip6", 1}, {"lwIP", "ip6_addr", 1},

    {"Mbed TLS", "ecp_curves", 0}, {"Mbed TLS", "ssl_tls", 0}, {"Mbed TLS", "ssl_cli", 0},
    {"Mbed TLS", "ssl_srv", 0}, {"Mbed TLS", "ssl_msg", 0}, {"Mbed TLS", "ssl_client", 0},
    {"Mbed TLS", "ssl_tls12_client", 0}, {"Mbed TLS", "ssl_tls12_server", 0},
    {"Mbed TLS", "ssl_tls13_*", 0}, {"Mbed TLS", "ssl_ciphersuites", 0}, {"Mbed TLS", "x509_crt", 0},
    {"Mbed TLS", "x509_crl", 0}, {"Mbed TLS", "x509_csr", 0}, {"Mbed TLS", "ctr_drbg", 0},
    {"Mbed TLS", "hmac_drbg", 0}, {"Mbed TLS", "entropy_poll", 0}, {"Mbed TLS", "ecdh", 0},
    {"Mbed TLS", "ecdsa", 0}, {"Mbed TLS", "pk_wrap", 0}, {"Mbed TLS", "pkparse", 0},
    {"Mbed TLS", "pkwrite", 0}, {"Mbed TLS", "asn1parse", 0}, {"Mbed TLS", "asn1write", 0},
    {"Mbed TLS", "cipher_wrap", 0}, {"Mbed TLS", "md_wrap", 0}, {"Mbed TLS", "platform_util", 0},
    {"Mbed TLS", "psa_crypto*", 0}, {"Mbed TLS", "constant_time", 0}, {"Mbed TLS", "chachapoly", 0},
    {"Mbed TLS", "version_features", 0}, {"Mbed TLS", "net_sockets", 0}, {"Mbed TLS", "bignum", 0},
    {"Mbed TLS", "bignum_core", 0}, {"Mbed TLS", "ecp", 0},
    {"Mbed TLS", "entropy", 1}, {"Mbed TLS", "aes", 1}, {"Mbed TLS", "sha1", 1}, {"Mbed TLS", "sha256", 1},
    {"Mbed TLS", "sha512", 1}, {"Mbed TLS", "md5", 1}, {"Mbed TLS", "md", 1}, {"Mbed TLS", "gcm", 1},
    {"Mbed TLS", "ccm", 1}, {"Mbed TLS", "cmac", 1}, {"Mbed TLS", "rsa", 1}, {"Mbed TLS", "base64", 1},
    {"Mbed TLS", "error", 1}, {"Mbed TLS", "platform", 1}, {"Mbed TLS", "timing", 1},
    {"Mbed TLS", "version", 1}, {"Mbed TLS", "oid", 1}, {"Mbed TLS", "pk", 1}, {"Mbed TLS", "cipher", 1},
    {"Mbed TLS", "x509", 1}, {"Mbed TLS", "debug", 1}, {"Mbed TLS", "threading", 1},
    {"Mbed TLS", "chacha20", 1}, {"Mbed TLS", "poly1305", 1},

    {"STM32 HAL", "stm32*xx_hal", 0}, {"STM32 HAL", "stm32*xx_hal_*", 0},
    {"Raspberry Pi Pico SDK", "bs2_default_padded_checksummed", 0}, {"Raspberry Pi Pico SDK", "lock_core", 0},
    {"Raspberry Pi Pico SDK", "pico_malloc", 0}, {"Raspberry Pi Pico SDK", "pico_int64_ops_aeabi", 0},
    {"Raspberry Pi Pico SDK", "mem_ops_aeabi", 0}, {"Raspberry Pi Pico SDK", "critical_section", 0},
    {"Raspberry Pi Pico SDK", "stdio_usb", 0}, {"Raspberry Pi Pico SDK", "stdio_uart", 0},
    {"Raspberry Pi Pico SDK", "bootrom", 0}, {"Raspberry Pi Pico SDK", "claim", 0},
    {"Raspberry Pi Pico SDK", "binary_info", 0}, {"Raspberry Pi Pico SDK", "rp2040_usb", 0},
    {"Raspberry Pi Pico SDK", "divider", 1}, {"Raspberry Pi Pico SDK", "gpio", 1},
    {"Raspberry Pi Pico SDK", "clocks", 1}, {"Raspberry Pi Pico SDK", "irq", 1},
    {"Raspberry Pi Pico SDK", "timer", 1}, {"Raspberry Pi Pico SDK", "time", 1},
    {"Raspberry Pi Pico SDK", "pll", 1}, {"Raspberry Pi Pico SDK", "xosc", 1},
    {"Raspberry Pi Pico SDK", "sync", 1}, {"Raspberry Pi Pico SDK", "mutex", 1},
    {"Raspberry Pi Pico SDK", "sem", 1}, {"Raspberry Pi Pico SDK", "platform", 1},
    {"Raspberry Pi Pico SDK", "runtime", 1}, {"Raspberry Pi Pico SDK", "stdlib", 1},
    {"Raspberry Pi Pico SDK", "crt0", 1}, {"Raspberry Pi Pico SDK", "uart", 1},
    {"Raspberry Pi Pico SDK", "stdio", 1}, {"Raspberry Pi Pico SDK", "watchdog", 1},

    {"STM32 Standard Peripheral Library", "stm32f*x_rcc", 0},
    {"STM32 Standard Peripheral Library", "stm32f*x_gpio", 0},
    {"STM32 Standard Peripheral Library", "stm32f*x_tim", 0},
    {"STM32 Standard Peripheral Library", "stm32f*x_usart", 0},
    {"STM32 Standard Peripheral Library", "stm32f*x_flash", 0},
    {"STM32 Standard Peripheral Library", "misc", 1},
    {"STM32 USB Device Library", "usbd_core", 0}, {"STM32 USB Device Library", "usbd_ctlreq", 0},
    {"STM32 USB Device Library", "usbd_ioreq", 0}, {"STM32 USB Device Library", "usbd_cdc", 0},
    {"STM32 USB Device Library", "usbd_msc*", 0}, {"STM32 USB Device Library", "usbd_hid", 0},
    {"STM32 LL drivers", "stm32*xx_ll_*", 0},
    {"CMSIS", "system_stm32*", 0}, {"CMSIS", "startup_stm32*", 0},
    {"cJSON", "cJSON", 0}, {"cJSON", "cJSON_Utils", 0},
    {"wpa_supplicant", "eapol_supp_sm", 0}, {"wpa_supplicant", "wpa_common", 0},
    {"wpa_supplicant", "wpa_ie", 0}, {"wpa_supplicant", "sha1-pbkdf2", 0}, {"wpa_supplicant", "pmksa_cache", 0},
    {"wpa_supplicant", "wpa_supplicant", 0}, {"wpa_supplicant", "wpas_glue", 0}, {"wpa_supplicant", "wpa", 1},
    {"FatFs", "ff", 0}, {"FatFs", "ffsystem", 0}, {"FatFs", "ffunicode", 0}, {"FatFs", "diskio", 1},
    {"SPIFFS", "spiffs_nucleus", 0}, {"SPIFFS", "spiffs_gc", 0}, {"SPIFFS", "spiffs_hydrogen", 0},
    {"SPIFFS", "spiffs_cache", 0}, {"SPIFFS", "spiffs_check", 0},
    {"LittleFS", "lfs", 0}, {"LittleFS", "lfs_util", 0},
    {"TinyUSB", "tusb", 0}, {"TinyUSB", "tusb_fifo", 0}, {"TinyUSB", "usbd_control", 0},
    {"TinyUSB", "cdc_device", 0}, {"TinyUSB", "msc_device", 0}, {"TinyUSB", "hid_device", 0},
    {"TinyUSB", "vendor_device", 0}, {"TinyUSB", "dcd_*", 0}, {"TinyUSB", "usbd", 1},
    {"nanopb", "pb_encode", 0}, {"nanopb", "pb_decode", 0}, {"nanopb", "pb_common", 0},
    {"zlib", "inffast", 0}, {"zlib", "inftrees", 0}, {"zlib", "zutil", 0}, {"zlib", "adler32", 0},
    {"zlib", "infback", 0}, {"zlib", "gzlib", 0}, {"zlib", "gzread", 0}, {"zlib", "gzwrite", 0},
    {"zlib", "gzclose", 0}, {"zlib", "uncompr", 0},
    {"zlib", "deflate", 1}, {"zlib", "inflate", 1}, {"zlib", "trees", 1}, {"zlib", "crc32", 1},
    {"zlib", "compress", 1},
    {"micro-ecc", "uECC", 0},
    {"SEGGER RTT", "SEGGER_RTT", 0}, {"SEGGER RTT", "SEGGER_RTT_printf", 0},
    {"SEGGER RTT", "SEGGER_RTT_Syscalls_*", 0},
    {"ESP-IDF", "cpu_start", 0}, {"ESP-IDF", "esp_app_desc", 0}, {"ESP-IDF", "esp_err", 0},
    {"ESP-IDF", "esp_timer*", 0}, {"ESP-IDF", "heap_caps*", 0}, {"ESP-IDF", "multi_heap*", 0},
    {"ESP-IDF", "esp_partition", 0}, {"ESP-IDF", "rtc_clk*", 0}, {"ESP-IDF", "esp_clk*", 0},
    {"ESP-IDF", "panic_handler", 0}, {"ESP-IDF", "esp_ipc", 0}, {"ESP-IDF", "esp_system*", 0},
    {"ESP-IDF", "startup", 1},
};
// Derived from the table's size; adding stems needs no other edit here.
const int32_t EV_UNIT_COUNT = (int32_t)(sizeof EV_UNITS / sizeof EV_UNITS[0]);

// A prefix alone places an object. An object named "lib_a-" followed by any file name belongs to
// newlib without a stem in EV_UNITS, which is why neither component listed here has rows there.
const ev_unit_prefix EV_UNIT_PREFIXES[] = {
    {"libsodium", "libsodium_la-"},
    {"newlib", "lib_a-"},
};
// Derived from the table's size like the other counts.
const int32_t EV_UNIT_PREFIX_COUNT = (int32_t)(sizeof EV_UNIT_PREFIXES / sizeof EV_UNIT_PREFIXES[0]);

// Returns a string literal, never null. Any value outside the named methods, including EVM_COUNT
// and negative numbers, falls to the default text.
const char *ev_method_name(int32_t method) {
    switch (method) {
    case EVM_VERSION_STRING: return "version string";
    // The display text says "version symbol" rather than "data symbol", which is what the enum's
    // name says.
    case EVM_DATA_SYMBOL: return "version symbol";
    case EVM_FUNCTION: return "version function";
    case EVM_RECORD: return "record";
    case EVM_ARCHIVE_FOLDER: return "source folder";
    case EVM_SOURCE_PATH: return "source path";
    case EVM_COMPILATION_UNIT: return "compilation units";
    case EVM_LIBRARY_STRINGS: return "library strings";
    // The fallback for values that name no method.
    default: return "evidence";
    }
}
