/* Mbed TLS configuration of weather-node: AES-CBC, SHA-256 and a CTR-DRBG
 * seeded from the board's entropy source; no networking, no file system. */
#ifndef WEATHER_NODE_MBEDTLS_CONFIG_H
#define WEATHER_NODE_MBEDTLS_CONFIG_H

#define MBEDTLS_NO_PLATFORM_ENTROPY
#define MBEDTLS_ENTROPY_HARDWARE_ALT
#define MBEDTLS_CIPHER_MODE_CBC

#define MBEDTLS_AES_C
#define MBEDTLS_CTR_DRBG_C
#define MBEDTLS_ENTROPY_C
#define MBEDTLS_SHA256_C
#define MBEDTLS_SHA512_C
#define MBEDTLS_PLATFORM_C
#define MBEDTLS_VERSION_C

#include "mbedtls/check_config.h"

#endif
