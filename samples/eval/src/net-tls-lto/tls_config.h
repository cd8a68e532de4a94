/* Mbed TLS configuration of net-tls-lto: AES-GCM and a DRBG for sealing telemetry. */
#ifndef NET_TLS_LTO_TLS_CONFIG_H
#define NET_TLS_LTO_TLS_CONFIG_H

#define MBEDTLS_NO_PLATFORM_ENTROPY
#define MBEDTLS_ENTROPY_HARDWARE_ALT
#define MBEDTLS_AES_C
#define MBEDTLS_GCM_C
#define MBEDTLS_CIPHER_C
#define MBEDTLS_CTR_DRBG_C
#define MBEDTLS_ENTROPY_C
#define MBEDTLS_SHA256_C
#define MBEDTLS_SHA512_C
#define MBEDTLS_MD_C
#define MBEDTLS_PLATFORM_C
#define MBEDTLS_VERSION_C

#include "mbedtls/check_config.h"

#endif
