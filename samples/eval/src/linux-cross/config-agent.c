/* config-agent: the configuration daemon of a Linux-based router. It reads
 * a JSON configuration, stores it compressed, and, in the MIPS build, seals
 * it with AES under a key derived by SHA-256 (Mbed TLS). Built for a
 * 64-bit little-endian (arm64) and a 32-bit big-endian (MIPS) target. */
#include <stdio.h>
#include <string.h>

#include "zlib.h"
#ifdef WITH_CJSON
#include "cJSON.h"
#endif
#ifdef WITH_MBEDTLS
#include "mbedtls/aes.h"
#include "mbedtls/sha256.h"
#include "mbedtls/version.h"
#endif

static unsigned char packed[4096];

int main(int argc, char **argv) {
    const char *text = argc > 1 ? argv[1] : "{\"lan\":{\"ip\":\"192.0.2.1\"},\"wifi\":{\"ssid\":\"router\"}}";
    char canonical[1024];
    snprintf(canonical, sizeof canonical, "%s", text);
#ifdef WITH_CJSON
    cJSON *cfg = cJSON_Parse(text);
    if (!cfg) return 2;
    char *printed = cJSON_PrintUnformatted(cfg);
    snprintf(canonical, sizeof canonical, "%s", printed);
    cJSON_free(printed);
    cJSON_Delete(cfg);
#endif
    uLongf n = sizeof packed;
    if (compress2(packed, &n, (const Bytef *)canonical, strlen(canonical), 9) != Z_OK) return 3;
    uLong check = crc32(0, packed, (uInt)n);
#ifdef WITH_MBEDTLS
    char tls[32];
    mbedtls_version_get_string_full(tls);
    unsigned char key[32];
    mbedtls_sha256((const unsigned char *)"device-secret", 13, key, 0);
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_enc(&aes, key, 256);
    unsigned char iv[16] = {0};
    size_t padded = (n + 15) & ~(size_t)15;
    mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, padded, iv, packed, packed);
    mbedtls_aes_free(&aes);
    fprintf(stderr, "config-agent: zlib %s, %s\n", zlibVersion(), tls);
#else
    fprintf(stderr, "config-agent: zlib %s\n", zlibVersion());
#endif
    fwrite(packed, 1, n, stdout);
    printf("%08lx\n", (unsigned long)check);
    return 0;
}
