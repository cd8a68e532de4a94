// The facts table. Every CPE pair was checked against the names the NVD's
// CPE dictionary uses (December 2026); cpe_source says on what. A component
// the dictionary does not know has no pair: a made-up one matches nothing
// in a vulnerability database and only looks like coverage.
#include "identify/component_facts.h"

#include <cstdio>
#include <cstring>

#define N(a) ((int32_t)(sizeof(a) / sizeof((a)[0])))
#define SPANS(a) a, N(a)

static const licence_span lic_freertos[] = {
    {nullptr, "10.0.0", "GPL-2.0-only WITH freertos-exception-2.0", nullptr,
     "FreeRTOS V9 and earlier: file headers, GPL version 2 modified by the FreeRTOS exception"},
    {"10.0.0", nullptr, "MIT", nullptr,
     "github.com/FreeRTOS/FreeRTOS-Kernel LICENSE.md (MIT since V10.0.0, 2017)"},
};
static const licence_span lic_lwip[] = {
    {nullptr, nullptr, "BSD-3-Clause", nullptr, "lwIP COPYING (git.savannah.nongnu.org/cgit/lwip.git)"},
};
// Read from each release tag of github.com/Mbed-TLS/mbedtls: LICENSE and
// the SPDX-License-Identifier line of library/aes.c.
static const licence_span lic_mbedtls[] = {
    {nullptr, "2.1.0", "GPL-2.0-or-later", nullptr, "Mbed TLS tags 1.3.x to 2.0.0: LICENSE (GPL version 2 or later)"},
    {"2.1.0", "2.28.6", "Apache-2.0", nullptr, "Mbed TLS tags 2.1.0 to 2.28.5: LICENSE, SPDX-License-Identifier"},
    {"2.28.6", "3.0.0", "Apache-2.0 OR GPL-2.0-or-later", nullptr,
     "Mbed TLS tags 2.28.6 and later 2.28.x: SPDX-License-Identifier"},
    {"3.0.0", "3.5.1", "Apache-2.0", nullptr, "Mbed TLS tags 3.0.0 to 3.5.0: LICENSE, SPDX-License-Identifier"},
    {"3.5.1", nullptr, "Apache-2.0 OR GPL-2.0-or-later", nullptr,
     "Mbed TLS tag 3.5.1 and later: LICENSE, SPDX-License-Identifier, ChangeLog 3.5.1"},
};
static const licence_span lic_st_bsd[] = {
    {nullptr, nullptr, "BSD-3-Clause", nullptr,
     "github.com/STMicroelectronics/stm32f4xx_hal_driver (and the other series) LICENSE.md"},
};
static const licence_span lic_picosdk[] = {
    {nullptr, nullptr, "BSD-3-Clause", nullptr, "github.com/raspberrypi/pico-sdk LICENSE.TXT"},
};
static const licence_span lic_mavlink[] = {
    {nullptr, nullptr, "MIT", nullptr,
     "github.com/mavlink/c_library_v2: generated C headers are MIT licensed (mavlink.io, Licence)"},
};
static const licence_span lic_stdperiph[] = {
    {nullptr, nullptr, "LicenseRef-MCD-ST-Liberty-SW-License-V2", "MCD-ST Liberty SW License Agreement V2",
     "STM32F4xx_DSP_StdPeriph_Lib V1.8.0 file headers (www.st.com/software_license_agreement_liberty_v2)"},
};
static const licence_span lic_usbd[] = {
    {nullptr, nullptr, "LicenseRef-ST-SLA0044", "ST Ultimate Liberty Software License Agreement SLA0044",
     "github.com/STMicroelectronics/stm32_mw_usb_device LICENSE.md"},
};
static const licence_span lic_cmsis[] = {
    {nullptr, nullptr, "Apache-2.0", nullptr,
     "github.com/STMicroelectronics/cmsis_device_f4 (and the other series) LICENSE.md"},
};
static const licence_span lic_newlib[] = {
    {nullptr, nullptr, "LicenseRef-newlib", "newlib licence collection (COPYING.NEWLIB: BSD-style and similar permissive licences)",
     "sourceware.org/newlib COPYING.NEWLIB"},
};
static const licence_span lic_mit_cjson[] = {
    {nullptr, nullptr, "MIT", nullptr, "github.com/DaveGamble/cJSON LICENSE"},
};
static const licence_span lic_wpa[] = {
    {nullptr, "1.0", "GPL-2.0-only OR BSD-3-Clause", nullptr,
     "wpa_supplicant 0.x COPYING (GPL version 2, alternatively the BSD licence)"},
    {"1.0", nullptr, "BSD-3-Clause", nullptr, "w1.fi hostap COPYING and ChangeLog 1.0 (BSD licence only)"},
};
static const licence_span lic_fatfs[] = {
    {nullptr, nullptr, "LicenseRef-FatFs", "FatFs licence (ChaN, BSD-style, one condition)",
     "elm-chan.org/fsw/ff: LICENSE.txt and the header of ff.c"},
};
static const licence_span lic_spiffs[] = {
    {nullptr, nullptr, "MIT", nullptr, "github.com/pellepl/spiffs LICENSE"},
};
static const licence_span lic_littlefs[] = {
    {nullptr, nullptr, "BSD-3-Clause", nullptr, "github.com/littlefs-project/littlefs LICENSE.md"},
};
static const licence_span lic_tinyusb[] = {
    {nullptr, nullptr, "MIT", nullptr, "github.com/hathach/tinyusb LICENSE"},
};
static const licence_span lic_nanopb[] = {
    {nullptr, nullptr, "Zlib", nullptr, "github.com/nanopb/nanopb LICENSE.txt"},
};
static const licence_span lic_zlib[] = {
    {nullptr, nullptr, "Zlib", nullptr, "zlib.net: zlib.h and LICENSE"},
};
static const licence_span lic_sodium[] = {
    {nullptr, nullptr, "ISC", nullptr, "github.com/jedisct1/libsodium LICENSE"},
};
static const licence_span lic_uecc[] = {
    {nullptr, nullptr, "BSD-2-Clause", nullptr, "github.com/kmackay/micro-ecc LICENSE.txt"},
};
static const licence_span lic_rtt[] = {
    {nullptr, nullptr, "BSD-1-Clause", nullptr,
     "SEGGER_RTT.c header (SEGGER RTT: one condition, redistributions must retain the notice)"},
};
static const licence_span lic_espidf[] = {
    {nullptr, nullptr, "Apache-2.0", nullptr, "github.com/espressif/esp-idf LICENSE"},
};

static const char NO_ENTRY[] = "no entry in the NVD CPE dictionary";

const component_facts COMPONENT_FACTS[] = {
    {"FreeRTOS", 'o', "amazon:freertos", 'a', "amazon:freertos", nullptr,
     "NVD files the FreeRTOS kernel CVEs under o:amazon:freertos (CVE-2021-31571, -31572); older "
     "records (CVE-2018-16523) under a:amazon:freertos; ESP-IDF's components/freertos/sbom.yml",
     "https://www.freertos.org", SPANS(lic_freertos)},
    {"lwIP", 'a', "lwip_project:lwip", 0, nullptr, nullptr,
     "NVD records CVE-2014-4883, CVE-2020-22284 (a:lwip_project:lwip)", "https://savannah.nongnu.org/projects/lwip/",
     SPANS(lic_lwip)},
    {"Mbed TLS", 'a', "trustedfirmware:mbed_tls", 'a', "arm:mbed_tls", nullptr,
     "NVD CPE dictionary: trustedfirmware:mbed_tls is current, arm:mbed_tls deprecated but still "
     "carries CVEs (CVE-2025-54764, CVE-2026-34871)",
     "https://www.trustedfirmware.org/projects/mbed-tls/", SPANS(lic_mbedtls)},
    {"STM32 HAL", 0, nullptr, 0, nullptr, nullptr,
     "no entry in the NVD CPE dictionary (only per-series packages such as st:stm32cubef4)",
     "https://www.st.com", SPANS(lic_st_bsd)},
    {"Raspberry Pi Pico SDK", 0, nullptr, 0, nullptr, nullptr, NO_ENTRY, "https://www.raspberrypi.com",
     SPANS(lic_picosdk)},
    {"MAVLink", 0, nullptr, 0, nullptr, nullptr, NO_ENTRY, "https://mavlink.io", SPANS(lic_mavlink)},
    {"STM32 Standard Peripheral Library", 0, nullptr, 0, nullptr, nullptr, NO_ENTRY, "https://www.st.com",
     SPANS(lic_stdperiph)},
    {"STM32 USB Device Library", 0, nullptr, 0, nullptr, nullptr, NO_ENTRY, "https://www.st.com",
     SPANS(lic_usbd)},
    {"STM32 LL drivers", 0, nullptr, 0, nullptr, nullptr, NO_ENTRY, "https://www.st.com", SPANS(lic_st_bsd)},
    {"CMSIS", 0, nullptr, 0, nullptr, nullptr,
     "no entry in the NVD CPE dictionary (only o:arm:cmsis-rtos, a different product)", "https://www.arm.com",
     SPANS(lic_cmsis)},
    {"newlib", 'a', "newlib_project:newlib", 0, nullptr, nullptr,
     "NVD record CVE-2024-30949; ESP-IDF's components/newlib/sbom_newlibc.yml", "https://sourceware.org/newlib/",
     SPANS(lic_newlib)},
    {"cJSON", 'a', "davegamble:cjson", 'a', "cjson_project:cjson", nullptr,
     "NVD CPE dictionary: cjson_project:cjson entries are deprecated by davegamble:cjson (July 2025); the "
     "old pair still carries CVEs",
     "https://github.com/DaveGamble/cJSON", SPANS(lic_mit_cjson)},
    {"wpa_supplicant", 'a', "w1.fi:wpa_supplicant", 0, nullptr, nullptr,
     "NVD CPE dictionary: w1.fi:wpa_supplicant (77 entries)", "https://w1.fi/wpa_supplicant/", SPANS(lic_wpa)},
    {"FatFs", 'a', "elm-chan:fatfs", 0, nullptr, "r",
     "NVD CPE dictionary: elm-chan:fatfs, versions written r0.16", "http://elm-chan.org/fsw/ff/",
     SPANS(lic_fatfs)},
    {"SPIFFS", 0, nullptr, 0, nullptr, nullptr, NO_ENTRY, "https://github.com/pellepl/spiffs", SPANS(lic_spiffs)},
    {"LittleFS", 0, nullptr, 0, nullptr, nullptr, NO_ENTRY, "https://github.com/littlefs-project/littlefs",
     SPANS(lic_littlefs)},
    {"TinyUSB", 0, nullptr, 0, nullptr, nullptr, NO_ENTRY, "https://github.com/hathach/tinyusb",
     SPANS(lic_tinyusb)},
    {"nanopb", 'a', "nanopb_project:nanopb", 0, nullptr, nullptr,
     "NVD CPE dictionary: nanopb_project:nanopb (CVE-2020-5235, CVE-2021-21401); nanopb's zephyr/module.yml",
     "https://jpa.kapsi.fi/nanopb/", SPANS(lic_nanopb)},
    {"zlib", 'a', "zlib:zlib", 0, nullptr, nullptr, "NVD record CVE-2022-37434 (a:zlib:zlib)", "https://zlib.net",
     SPANS(lic_zlib)},
    {"libsodium", 0, nullptr, 0, nullptr, nullptr,
     "no dictionary entry could be confirmed offline; none is written", "https://libsodium.org",
     SPANS(lic_sodium)},
    {"micro-ecc", 'a', "micro-ecc_project:micro-ecc", 0, nullptr, nullptr,
     "NVD record CVE-2020-27209; ESP-IDF's micro-ecc sbom.yml", "https://github.com/kmackay/micro-ecc",
     SPANS(lic_uecc)},
    {"SEGGER RTT", 0, nullptr, 0, nullptr, nullptr,
     "no entry in the NVD CPE dictionary (only segger:systemview, a different product)", "https://www.segger.com",
     SPANS(lic_rtt)},
    {"ESP-IDF", 'a', "espressif:esp-idf", 0, nullptr, nullptr, "NVD CPE dictionary: espressif:esp-idf (173 entries)",
     "https://www.espressif.com", SPANS(lic_espidf)},
};

const int32_t COMPONENT_FACTS_COUNT = N(COMPONENT_FACTS);

const component_facts *component_facts_for(const char *name) {
    if (!name) return nullptr;
    for (int32_t i = 0; i < COMPONENT_FACTS_COUNT; i++)
        if (strcmp(COMPONENT_FACTS[i].component, name) == 0) return &COMPONENT_FACTS[i];
    return nullptr;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The next numeric field of *p, or 0 when none is left; leading letters and
// separators are skipped. Saturates instead of overflowing.
static uint64_t next_field(const char **p) {
    const char *s = *p;
    while (*s && !is_digit(*s)) s++;
    uint64_t v = 0;
    while (is_digit(*s)) {
        if (v < UINT64_MAX / 10 - 9) v = v * 10 + (uint64_t)(*s - '0');
        s++;
    }
    *p = s;
    return v;
}

int version_compare(const char *a, const char *b) {
    const char *p = a ? a : "", *q = b ? b : "";
    while (*p || *q) {
        uint64_t x = next_field(&p), y = next_field(&q);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

const licence_span *component_licence(const component_facts *f, const char *version) {
    if (!f || f->n_licences < 1) return nullptr;
    if (!version || !version[0]) {
        for (int32_t i = 1; i < f->n_licences; i++)
            if (strcmp(f->licences[i].expression, f->licences[0].expression) != 0) return nullptr;
        return &f->licences[0];
    }
    for (int32_t i = 0; i < f->n_licences; i++) {
        const licence_span *s = &f->licences[i];
        if (s->from && version_compare(version, s->from) < 0) continue;
        if (s->until && version_compare(version, s->until) >= 0) continue;
        return s;
    }
    return nullptr;
}

int cpe_format(char *out, size_t cap, char part, const char *vendor_product, const char *prefix,
               const char *version) {
    if (cap) out[0] = '\0';
    if (!vendor_product || !version || !version[0] || (part != 'a' && part != 'o' && part != 'h')) return -1;
    char ver[80];
    size_t n = 0;
    for (const char *s = prefix ? prefix : ""; *s && n + 1 < sizeof ver; s++) ver[n++] = *s;
    for (const char *s = version; *s; s++) {
        char c = *s;
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        // Letters, digits, '.', '-' and '_' stand as they are; the other
        // printable marks are quoted; anything else cannot be written.
        const bool plain = (c >= 'a' && c <= 'z') || is_digit(c) || c == '.' || c == '-' || c == '_';
        const bool quotable = c > 0x20 && c < 0x7f && !plain;
        if (!plain && !quotable) return -1;
        if (n + 3 >= sizeof ver) return -1;
        if (quotable) ver[n++] = '\\';
        ver[n++] = c;
    }
    ver[n] = '\0';
    int w = snprintf(out, cap, "cpe:2.3:%c:%s:%s:*:*:*:*:*:*:*", part, vendor_product, ver);
    if (w < 0 || (size_t)w >= cap) {
        if (cap) out[0] = '\0';
        return -1;
    }
    return 0;
}
