// The built-in knowledge of 23 embedded components: constant data only.
// Kept apart from the matching code and ordered exactly as the component
// list is published, so the two can be compared line by line. Table order
// matters: it is the order of matches, of evidence and of version search.
#include "identify/fingerprint.h"

// N(a) needs a true array whose full size is visible here; given a pointer, the division would
// yield the pointer's size over the element size instead of a length.
#define N(a) ((int32_t)(sizeof(a) / sizeof((a)[0])))

// 1. FreeRTOS
static const fingerprint_sig sig_freertos[] = {
    {"xTaskCreatePinnedToCore", SIG_EXACT, 3, 0},
    {"xTaskCreate", SIG_EXACT, 3, 0},
    {"vTaskStartScheduler", SIG_EXACT, 3, 0},
    {"vTaskSwitchContext", SIG_EXACT, 3, 0},
    {"xQueueGenericSend", SIG_EXACT, 3, 0},
    {"xQueueGenericCreate", SIG_EXACT, 3, 0},
    {"pvPortMalloc", SIG_EXACT, 2, 0},
    {"vTaskDelay", SIG_EXACT, 2, 0},
    {"xQueue", SIG_PREFIX, 3, 5},
    {"vTask", SIG_PREFIX, 3, 5},
};
// FreeRTOS version hints. Any text beginning with "FreeRTOS-Kernel-V" also begins with
// "FreeRTOS-Kernel-", which comes first, and table order is the order of version search.
static const char *const vh_freertos[] = {"FreeRTOS-Kernel-", "FreeRTOS-Kernel-V", "FreeRTOSv"};
// A name that begins with any of these prefixes has this rule among its class's rules. Such a name
// therefore stays out of the unattributed tally whenever FreeRTOS matched. The list reaches well
// past the two prefix signatures xQueue and vTask, for example vList or prvIdleTask.
static const char *const ns_freertos[] = {
    "xTask", "vTask", "uxTask", "pvTask", "pcTask", "ulTask", "xQueue", "vQueue", "uxQueue",
    "pcQueue", "xEventGroup", "vEventGroup", "xTimer", "pvTimer", "pcTimer", "pvPort", "vPort",
    "xPort", "ulPort", "uxPort", "pxPort", "xStreamBuffer", "vStreamBuffer", "vList", "uxList",
    "pxList", "xCoRoutine", "vCoRoutine", "prvIdleTask", "prvTimerTask",
};

// 2. lwIP
static const fingerprint_sig sig_lwip[] = {
    {"lwip_init", SIG_EXACT, 3, 0},
    {"netif_add", SIG_EXACT, 3, 0},
    {"pbuf_alloc", SIG_EXACT, 3, 0},
    {"etharp_output", SIG_EXACT, 3, 0},
    {"tcp_bind", SIG_EXACT, 2, 0},
    {"udp_new", SIG_EXACT, 2, 0},
    {"pbuf_", SIG_PREFIX, 3, 4},
    {"dhcp_", SIG_PREFIX, 2, 6},
};
// "lwip-STABLE-" is listed before "lwip-", and every string that begins with the first also begins
// with the second.
static const char *const vh_lwip[] = {"lwip-STABLE-", "lwip-"};
// "mem_" also appears in the FatFs list. A name such as mem_malloc therefore has both rules in its
// class and stays unclaimed only when neither lwIP nor FatFs matched.
static const char *const ns_lwip[] = {
    "lwip_", "netif_", "pbuf_", "tcp_", "udp_", "dhcp_", "dns_", "etharp_", "ethernet_", "ip_",
    "ip4_", "icmp_", "igmp_", "raw_", "mem_", "memp_", "sys_", "autoip_", "inet_", "netbuf_",
    "netconn_", "err_", "lwip", "nd6_", "mld6_", "ip6_", "icmp6_", "ethip6_", "dhcp6_", "tcpip_",
    "altcp_", "slipif_", "ppp_",
};

// 3. Mbed TLS
static const fingerprint_sig sig_mbedtls[] = {
    {"mbedtls_", SIG_PREFIX, 5, 3},
    {"mbedtls_ssl_handshake", SIG_EXACT, 3, 0},
    {"mbedtls_entropy_init", SIG_EXACT, 3, 0},
    {"mbedtls_ctr_drbg_init", SIG_EXACT, 3, 0},
    {"mbedtls_x509_crt_parse", SIG_EXACT, 2, 0},
    {"mbedtls_aes_init", SIG_EXACT, 2, 0},
};
// The third hint ends in a space rather than a hyphen, so it only meets text where a space follows
// the product name.
static const char *const vh_mbedtls[] = {"mbedtls-mbedtls-", "mbedtls-", "mbed TLS "};
// psa_ names are claimed by Mbed TLS even though no signature mentions them. Any name beginning
// with "mbedtls_" also begins with "mbedtls".
static const char *const ns_mbedtls[] = {"mbedtls_", "psa_", "mbedtls"};

// 4. STM32 HAL
static const fingerprint_sig sig_stm32_hal[] = {
    {"HAL_Init", SIG_EXACT, 3, 0},
    {"HAL_GPIO_Init", SIG_EXACT, 3, 0},
    {"HAL_RCC_OscConfig", SIG_EXACT, 3, 0},
    {"HAL_UART_Init", SIG_EXACT, 2, 0},
    {"HAL_Delay", SIG_EXACT, 2, 0},
    {"HAL_", SIG_PREFIX, 4, 8},
};
// Twelve family-specific driver hints plus STM32Cube_FW_. The STM32 LL drivers entry is given this
// same array, so any edit here changes the version search of both rules.
static const char *const vh_stm32hal[] = {
    "stm32f0xx-hal-driver-", "stm32f1xx-hal-driver-", "stm32f2xx-hal-driver-",
    "stm32f3xx-hal-driver-", "stm32f4xx-hal-driver-", "stm32f7xx-hal-driver-",
    "stm32g0xx-hal-driver-", "stm32g4xx-hal-driver-", "stm32h7xx-hal-driver-",
    "stm32l4xx-hal-driver-", "stm32u5xx-hal-driver-", "stm32wbxx-hal-driver-",
    "STM32Cube_FW_",
};
// The one prefix equals the HAL_ prefix signature. Every name that hits that signature is
// therefore also claimed by this rule.
static const char *const ns_stm32hal[] = {"HAL_"};

// 5. Raspberry Pi Pico SDK
static const fingerprint_sig sig_picosdk[] = {
    {"alarm_pool_", SIG_PREFIX, 5, 3},
    {"hw_claim_", SIG_PREFIX, 4, 2},
    {"busy_wait_us", SIG_EXACT, 3, 0},
    {"hw_endpoint_reset_transfer", SIG_EXACT, 3, 0},
    {"gpio_set_function", SIG_EXACT, 2, 0},
    {"gpio_init", SIG_EXACT, 1, 0},
};
// The same project is spelled with both a hyphen and an underscore.
static const char *const vh_picosdk[] = {"pico-sdk-", "pico_sdk-"};
// gpio_, uart_, i2c_, adc_ and rtc_ also appear in ESP-IDF's list. A name like gpio_init then has
// both rules in its class and is claimed if either rule matched. "hw_" covers both hw_claim_ names
// and hw_endpoint_reset_transfer.
static const char *const ns_picosdk[] = {
    "alarm_pool_", "hw_", "busy_wait", "gpio_", "irq_", "mutex_", "sem_", "critical_section_",
    "runtime_", "stdio_", "flash_", "divmod_", "spin_lock", "multicore_", "time_us", "sleep_",
    "clocks_", "xosc_", "pll_", "reset_", "pio_", "dma_channel", "uart_", "i2c_", "adc_",
    "watchdog_", "rtc_", "isr_", "binary_info", "panic", "SCRATCH_", "SIO_", "PSM_", "XIP_",
    "BOOTROM_", "rom_", "boot2",
};

// 6. MAVLink
static const fingerprint_sig sig_mavlink[] = {
    {"mavlink_", SIG_PREFIX, 5, 3},
    {"mavlink_finalize_message_buffer", SIG_EXACT, 3, 0},
    {"mavlink_signature_check", SIG_EXACT, 3, 0},
};
// Two hints: the project's own archive name and a "c_library_v" form.
static const char *const vh_mavlink[] = {"mavlink-", "c_library_v"};
// Same as the prefix signature, so every mavlink_ hit is claimed.
static const char *const ns_mavlink[] = {"mavlink_"};

// 7. STM32 Standard Peripheral Library
static const fingerprint_sig sig_stdperiph[] = {
    {"RCC_GetClocksFreq", SIG_EXACT, 4, 0},
    {"TIM_TimeBaseInit", SIG_EXACT, 3, 0},
    {"FLASH_WaitForLastOperation", SIG_EXACT, 3, 0},
    {"RCC_APB1PeriphClockCmd", SIG_EXACT, 3, 0},
    {"RCC_AHB1PeriphClockCmd", SIG_EXACT, 3, 0},
    {"SPI_I2S_DeInit", SIG_EXACT, 3, 0},
    {"TIM_ICInit", SIG_EXACT, 2, 0},
    {"NVIC_Init", SIG_EXACT, 2, 0},
    {"GPIO_Init", SIG_EXACT, 1, 0},
    {"DMA_Init", SIG_EXACT, 1, 0},
};
// The first three hints end in "_V", so they meet text where a version directly follows the
// library folder name.
static const char *const vh_stdperiph[] = {
    "STM32F4xx_DSP_StdPeriph_Lib_V", "STM32F10x_StdPeriph_Lib_V", "STM32F30x_DSP_StdPeriph_Lib_V",
    "stm32-stdperiph-",
};
// These prefixes also cover the exact signatures such as RCC_GetClocksFreq. NVIC_ is shared with
// CMSIS, and OTG_ and USB_ with the USB Device Library, so those names count as claimed if either
// rule of each pair matched.
static const char *const ns_stdperiph[] = {
    "RCC_", "GPIO_", "TIM_", "DMA_", "SPI_", "USART_", "UART_", "ADC_", "DAC_", "I2C_", "EXTI_",
    "FLASH_", "PWR_", "SDIO_", "NVIC_", "SYSCFG_", "WWDG_", "IWDG_", "RTC_", "CAN_", "CRC_",
    "DBGMCU_", "FSMC_", "HASH_", "RNG_", "USB_", "I2S_", "SAI_", "LTDC_", "DCMI_", "OTG_",
};

// 8. STM32 USB Device Library
static const fingerprint_sig sig_stm32_usbd[] = {
    {"USBD_", SIG_PREFIX, 5, 5},
    {"USBD_Init", SIG_EXACT, 3, 0},
    {"USBD_DeInit", SIG_EXACT, 2, 0},
    {"USBD_CtlSendData", SIG_EXACT, 3, 0},
};
// Two hints, the second for the combined host and device library name.
static const char *const vh_stm32usbd[] = {"STM32_USB_Device_Library-", "STM32_USB-Host-Device_Lib_V"};
// "usbd_" also appears in TinyUSB's list, and "USB_" and "OTG_" in the Standard Peripheral
// Library's.
static const char *const ns_stm32usbd[] = {"USBD_", "usbd_", "USB_", "STORAGE_", "VCP_", "OTG_"};

// 9. STM32 LL drivers (version hints shared with STM32 HAL)
static const fingerprint_sig sig_stm32_ll[] = {
    {"LL_PLL_ConfigSystemClock_HSE", SIG_EXACT, 4, 0},
    {"LL_PLL_ConfigSystemClock_HSI", SIG_EXACT, 4, 0},
    {"LL_SetSystemCoreClock", SIG_EXACT, 3, 0},
    {"LL_SetFlashLatency", SIG_EXACT, 3, 0},
    {"LL_Init1msTick", SIG_EXACT, 3, 0},
    {"LL_mDelay", SIG_EXACT, 2, 0},
};
// The LL rule has no hint array of its own; its table entry passes vh_stm32hal.
static const char *const ns_stm32ll[] = {"LL_"};

// 10. CMSIS
static const fingerprint_sig sig_cmsis[] = {
    {"SystemInit", SIG_EXACT, 3, 0},
    {"SystemCoreClockUpdate", SIG_EXACT, 3, 0},
    {"SystemCoreClock", SIG_EXACT, 3, 0},
    {"AHBPrescTable", SIG_EXACT, 3, 0},
    {"APBPrescTable", SIG_EXACT, 3, 0},
};
// One hint per family, the same twelve families as the HAL driver hints but without a Cube entry.
static const char *const vh_cmsis[] = {
    "cmsis-device-f0-", "cmsis-device-f1-", "cmsis-device-f2-", "cmsis-device-f3-",
    "cmsis-device-f4-", "cmsis-device-f7-", "cmsis-device-g0-", "cmsis-device-g4-",
    "cmsis-device-h7-", "cmsis-device-l4-", "cmsis-device-u5-", "cmsis-device-wb-",
};
// "System" claims SystemInit, SystemCoreClock, SystemCoreClockUpdate and any other name that
// begins with System. NVIC_ is shared with the Standard Peripheral Library.
static const char *const ns_cmsis[] = {"System", "AHBPresc", "APBPresc", "NVIC_", "SCB_", "SysTick_"};

// 11. newlib
static const fingerprint_sig sig_newlib[] = {
    {"_impure_ptr", SIG_EXACT, 5, 0},
    {"__errno", SIG_EXACT, 2, 0},
    {"__libc_init_array", SIG_EXACT, 2, 0},
    {"__sfvwrite_r", SIG_EXACT, 3, 0},
    {"__swsetup_r", SIG_EXACT, 2, 0},
    {"_malloc_r", SIG_EXACT, 2, 0},
    {"_free_r", SIG_EXACT, 2, 0},
    {"_vfprintf_r", SIG_EXACT, 2, 0},
};
// A single hint.
static const char *const vh_newlib[] = {"newlib-"};
// Most of these begin with one or two underscores. Group keys still come from the first "_" at
// index 2 or later: "_malloc_r" gets the key "_malloc_", length 8, because its "_" at index 0 is
// skipped.
static const char *const ns_newlib[] = {
    "_impure", "__sf", "__sw", "__sm", "_malloc", "_free", "_realloc", "_calloc", "_vfprintf",
    "_vfiprintf", "_printf", "_fputs", "_fputwc", "_fwalk", "_fflush", "_sbrk", "__sinit",
    "__smakebuf", "__swhatbuf", "__sflush", "_cleanup", "__gethex", "__hexnan", "_strtod",
    "_dtoa", "_localeconv", "__ssputs", "__ssprint", "_read", "_write", "_close", "_lseek",
    "_fstat",
};

// 12. cJSON
static const fingerprint_sig sig_cjson[] = {
    {"cJSON_", SIG_PREFIX, 5, 1},
    {"cJSON_Parse", SIG_EXACT, 2, 0},
};
// A single hint.
static const char *const vh_cjson[] = {"cJSON-"};
// Covers every name the cJSON_ prefix signature hits. key_length("cJSON_Parse") finds "_" at index
// 5, so the group key is "cJSON_", six bytes.
static const char *const ns_cjson[] = {"cJSON"};

// 13. wpa_supplicant
static const fingerprint_sig sig_wpa[] = {
    {"wpa_sm_rx_eapol", SIG_EXACT, 3, 0},
    {"wpa_parse_wpa_ie", SIG_EXACT, 3, 0},
    {"rsn_pmkid", SIG_EXACT, 3, 0},
    {"wpa_", SIG_PREFIX, 3, 6},
};
// A single hint.
static const char *const vh_wpa[] = {"wpa_supplicant-"};
// Besides the wpa_ family, this list claims general names such as sha1_, md5_, aes_ and crypto_.
// crypto_ is shared with libsodium.
static const char *const ns_wpa[] = {
    "wpa_", "rsn_", "eapol_", "eap_", "sha1_", "sha256_", "md5_", "hmac_", "pbkdf2", "aes_",
    "rc4_", "crypto_", "wps_", "ieee802_",
};

// 14. FatFs
static const fingerprint_sig sig_fatfs[] = {
    {"f_mount", SIG_EXACT, 3, 0},
    {"disk_initialize", SIG_EXACT, 3, 0},
    {"f_open", SIG_EXACT, 1, 0},
    {"f_read", SIG_EXACT, 1, 0},
    {"f_write", SIG_EXACT, 1, 0},
};
// Two hints, the second only two characters long.
static const char *const vh_fatfs[] = {"fatfs-", "ff"};
// "f_" covers all five exact signatures except disk_initialize, which "disk_" covers. mem_ and ld_
// are shared with lwIP and ESP-IDF respectively.
static const char *const ns_fatfs[] = {
    "f_", "ff_", "disk_", "get_fattime", "validate", "dir_", "ld_", "st_", "mem_", "chk_",
    "sync_", "move_window", "put_fat", "get_fat", "create_name", "follow_path",
};

// 15. SPIFFS
static const fingerprint_sig sig_spiffs[] = {
    {"SPIFFS_", SIG_PREFIX, 5, 2},
    {"SPIFFS_open", SIG_EXACT, 2, 0},
};
// A single hint.
static const char *const vh_spiffs[] = {"spiffs-"};
// Both the upper-case API prefix and a lower-case spiffs_ prefix.
static const char *const ns_spiffs[] = {"SPIFFS_", "spiffs_"};

// 16. LittleFS
static const fingerprint_sig sig_littlefs[] = {
    {"lfs_mount", SIG_EXACT, 3, 0},
    {"lfs_format", SIG_EXACT, 3, 0},
    {"lfs_", SIG_PREFIX, 4, 4},
};
// A single hint.
static const char *const vh_littlefs[] = {"littlefs-"};
// Any name beginning with "lfs_" also begins with "lfs".
static const char *const ns_littlefs[] = {"lfs_", "lfs"};

// 17. TinyUSB
static const fingerprint_sig sig_tinyusb[] = {
    {"tud_", SIG_PREFIX, 5, 5},
    {"dcd_", SIG_PREFIX, 4, 4},
    {"tusb_init", SIG_EXACT, 3, 0},
    {"dcd_edpt_xfer", SIG_EXACT, 3, 0},
    {"tud_control_xfer", SIG_EXACT, 3, 0},
    {"tud_task_ext", SIG_EXACT, 3, 0},
};
// A single hint.
static const char *const vh_tinyusb[] = {"tinyusb-"};
// usbd_ overlaps the STM32 USB Device Library list, and "_usbd_" and "_hidd_" claim names that
// begin with an underscore.
static const char *const ns_tinyusb[] = {
    "tud_", "tuh_", "tusb_", "tu_", "dcd_", "hcd_", "usbd_", "usbh_", "hidd_", "cdcd_", "mscd_",
    "audiod_", "midid_", "vendord_", "dfu_", "_usbd_", "_hidd_",
};

// 18. nanopb
static const fingerprint_sig sig_nanopb[] = {
    {"pb_encode", SIG_EXACT, 3, 0},
    {"pb_decode", SIG_EXACT, 3, 0},
    {"pb_ostream_from_buffer", SIG_EXACT, 3, 0},
    {"pb_istream_from_buffer", SIG_EXACT, 3, 0},
    {"pb_", SIG_PREFIX, 4, 5},
};
// A single hint.
static const char *const vh_nanopb[] = {"nanopb-"};
// Same prefix as the pb_ signature.
static const char *const ns_nanopb[] = {"pb_"};

// 19. zlib
static const fingerprint_sig sig_zlib[] = {
    {"zlibVersion", SIG_EXACT, 4, 0},
    {"inflateInit_", SIG_EXACT, 3, 0},
    {"deflateInit_", SIG_EXACT, 3, 0},
    {"adler32", SIG_EXACT, 2, 0},
    {"inflateEnd", SIG_EXACT, 2, 0},
};
// A single hint.
static const char *const vh_zlib[] = {"zlib-"};
// "adler32" is both an exact signature and a prefix here. "zc" already covers zcalloc and zcfree,
// which are also listed by name.
static const char *const ns_zlib[] = {
    "inflate", "deflate", "crc32", "adler32", "zlib", "zc", "_dist", "_length", "_tr_", "z_err",
    "zError", "zcalloc", "zcfree", "get_crc_table",
};

// 20. libsodium
static const fingerprint_sig sig_sodium[] = {
    {"sodium_init", SIG_EXACT, 4, 0},
    {"crypto_box_keypair", SIG_EXACT, 3, 0},
    {"crypto_sign_detached", SIG_EXACT, 3, 0},
};
// A single hint.
static const char *const vh_sodium[] = {"libsodium-"};
// crypto_ is shared with wpa_supplicant. A crypto_box_keypair name stays unclaimed only when
// neither rule matched.
static const char *const ns_sodium[] = {"crypto_", "sodium_", "randombytes"};

// 21. micro-ecc
static const fingerprint_sig sig_uecc[] = {
    {"uECC_", SIG_PREFIX, 5, 2},
    {"uECC_make_key", SIG_EXACT, 3, 0},
};
// A single hint.
static const char *const vh_uecc[] = {"micro-ecc-"};
// "uECC" without the underscore also covers the uECC_ prefix signature's names.
static const char *const ns_uecc[] = {"uECC", "curve_"};

// 22. SEGGER RTT (no version hints)
static const fingerprint_sig sig_rtt[] = {
    {"SEGGER_RTT_", SIG_PREFIX, 5, 2},
};
// No hint array exists here, so the table entry writes nullptr, 0 in the place of a LIST pair.
static const char *const ns_rtt[] = {"SEGGER_"};

// 23. ESP-IDF ("xt_" is listed twice; the duplicate is harmless)
static const fingerprint_sig sig_espidf[] = {
    {"esp_", SIG_PREFIX, 4, 20},
    {"esp_restart", SIG_EXACT, 2, 0},
    {"esp_wifi_init", SIG_EXACT, 2, 0},
    {"esp_timer_init", SIG_EXACT, 2, 0},
};
// "esp-idf-v" comes before "esp-idf-", which every string beginning with it also begins with.
static const char *const vh_espidf[] = {"esp-idf-v", "esp-idf-"};
// The longest list in the table. It shares gpio_, uart_, i2c_, adc_ and rtc_ with the Pico SDK,
// and ld_ with FatFs. "xt_" appears twice.
static const char *const ns_espidf[] = {
    "esp_", "nvs_", "spi_flash", "periph_", "rtc_", "efuse_", "bootloader_", "heap_", "xt_",
    "port", "intr_", "gpio_", "uart_", "timer_", "ledc_", "adc_", "i2c_", "wifi_", "ieee80211",
    "coex", "pm_", "phy_", "ic_", "cnx_", "lmac", "hal_", "clk_", "chip_", "s_", "XT_", "UEXC_",
    "KEXC_", "_xt_", "xt_", "lmp_", "ld_", "r_", "bt_", "btdm_", "hli_", "multi_heap_", "tlsf_",
    "mmu_", "cache_", "brownout_", "wdt_", "touch_", "dac_", "sdmmc_", "emac_", "ppa_",
};

// SIGS and LIST expand identically to an array followed by its count, filling two consecutive
// fields. The two names only show which pair an argument fills.
#define SIGS(a) a, N(a)
#define LIST(a) a, N(a)

// Each entry gives a name, a supplier, a package URL, a vendor:product string or nullptr, the
// signatures, an integer, the version hints and the namespace prefixes. Across these tables the
// fourth field of a signature is 0 in every SIG_EXACT entry and non-zero in every SIG_PREFIX one.
// An entry's position is the rule_index that matches and claims carry.
const fingerprint_rule FINGERPRINT_DB[] = {
    {"FreeRTOS", "Amazon Web Services", "pkg:generic/freertos", "amazon:freertos",
     SIGS(sig_freertos), 6, LIST(vh_freertos), LIST(ns_freertos)},
    {"lwIP", "lwIP project", "pkg:generic/lwip", "lwip_project:lwip",
     SIGS(sig_lwip), 6, LIST(vh_lwip), LIST(ns_lwip)},
    {"Mbed TLS", "Arm / TrustedFirmware", "pkg:generic/mbedtls", "arm:mbed_tls",
     SIGS(sig_mbedtls), 5, LIST(vh_mbedtls), LIST(ns_mbedtls)},
    {"STM32 HAL", "STMicroelectronics", "pkg:generic/stm32-hal", nullptr,
     SIGS(sig_stm32_hal), 6, LIST(vh_stm32hal), LIST(ns_stm32hal)},
    {"Raspberry Pi Pico SDK", "Raspberry Pi Ltd", "pkg:generic/pico-sdk", nullptr,
     SIGS(sig_picosdk), 6, LIST(vh_picosdk), LIST(ns_picosdk)},
    {"MAVLink", "MAVLink project / Dronecode", "pkg:generic/mavlink", nullptr,
     SIGS(sig_mavlink), 5, LIST(vh_mavlink), LIST(ns_mavlink)},
    {"STM32 Standard Peripheral Library", "STMicroelectronics", "pkg:generic/stm32-stdperiph", nullptr,
     SIGS(sig_stdperiph), 6, LIST(vh_stdperiph), LIST(ns_stdperiph)},
    {"STM32 USB Device Library", "STMicroelectronics", "pkg:generic/stm32-usb-device", nullptr,
     SIGS(sig_stm32_usbd), 5, LIST(vh_stm32usbd), LIST(ns_stm32usbd)},
    {"STM32 LL drivers", "STMicroelectronics", "pkg:generic/stm32-ll", nullptr,
     SIGS(sig_stm32_ll), 5, LIST(vh_stm32hal), LIST(ns_stm32ll)},
    {"CMSIS", "Arm", "pkg:generic/cmsis", nullptr,
     SIGS(sig_cmsis), 5, LIST(vh_cmsis), LIST(ns_cmsis)},
    {"newlib", "Red Hat / newlib project", "pkg:generic/newlib", nullptr,
     SIGS(sig_newlib), 5, LIST(vh_newlib), LIST(ns_newlib)},
    {"cJSON", "cJSON project", "pkg:generic/cjson", "cjson_project:cjson",
     SIGS(sig_cjson), 5, LIST(vh_cjson), LIST(ns_cjson)},
    {"wpa_supplicant", "wpa_supplicant project", "pkg:generic/wpa_supplicant", "w1.fi:wpa_supplicant",
     SIGS(sig_wpa), 6, LIST(vh_wpa), LIST(ns_wpa)},
    {"FatFs", "FatFs project", "pkg:generic/fatfs", nullptr,
     SIGS(sig_fatfs), 4, LIST(vh_fatfs), LIST(ns_fatfs)},
    {"SPIFFS", "SPIFFS project", "pkg:generic/spiffs", nullptr,
     SIGS(sig_spiffs), 5, LIST(vh_spiffs), LIST(ns_spiffs)},
    {"LittleFS", "ARM / littlefs project", "pkg:generic/littlefs", nullptr,
     SIGS(sig_littlefs), 5, LIST(vh_littlefs), LIST(ns_littlefs)},
    {"TinyUSB", "TinyUSB project", "pkg:generic/tinyusb", nullptr,
     SIGS(sig_tinyusb), 5, LIST(vh_tinyusb), LIST(ns_tinyusb)},
    {"nanopb", "nanopb project", "pkg:generic/nanopb", nullptr,
     SIGS(sig_nanopb), 5, LIST(vh_nanopb), LIST(ns_nanopb)},
    {"zlib", "zlib project", "pkg:generic/zlib", "zlib:zlib",
     SIGS(sig_zlib), 5, LIST(vh_zlib), LIST(ns_zlib)},
    {"libsodium", "libsodium project", "pkg:generic/libsodium", nullptr,
     SIGS(sig_sodium), 5, LIST(vh_sodium), LIST(ns_sodium)},
    {"micro-ecc", "micro-ecc project", "pkg:generic/micro-ecc", nullptr,
     SIGS(sig_uecc), 5, LIST(vh_uecc), LIST(ns_uecc)},
    {"SEGGER RTT", "SEGGER", "pkg:generic/segger-rtt", nullptr,
     SIGS(sig_rtt), 5, nullptr, 0, LIST(ns_rtt)},
    {"ESP-IDF", "Espressif Systems", "pkg:generic/esp-idf", "espressif:esp-idf",
     SIGS(sig_espidf), 5, LIST(vh_espidf), LIST(ns_espidf)},
};

// Derived from the array, so it follows any entry added or removed. fingerprint_scan callers size
// their output by it.
const int32_t FINGERPRINT_DB_COUNT = N(FINGERPRINT_DB);
// Compilation stops unless the table holds exactly 23 rules, the count the component list and the
// numbered comments above assume.
static_assert(sizeof(FINGERPRINT_DB) / sizeof(FINGERPRINT_DB[0]) == 23, "23 components");
