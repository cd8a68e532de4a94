/* Mbed TLS configuration of crypto-link: hashing only. */
#define MBEDTLS_SHA256_C
#define MBEDTLS_SHA512_C
#define MBEDTLS_PLATFORM_C
#define MBEDTLS_VERSION_C
