/* i386-gateway: the provisioning step of a Linux gateway. It reads a device
 * manifest, compresses it, signs it with the gateway's Ed25519 key
 * and derives a per-device AES key with HKDF-SHA-256 (Mbed TLS). Linked
 * statically against Debian's i386 builds of the libraries. */
#include <stdio.h>
#include <string.h>

#include <mbedtls/aes.h>
#include <mbedtls/hkdf.h>
#include <mbedtls/md.h>
#include <mbedtls/version.h>
#include <sodium.h>
#include <zlib.h>

int main(int argc, char **argv) {
    char tls[32];
    mbedtls_version_get_string_full(tls);
    fprintf(stderr, "provision: zlib %s, libsodium %s, %s\n", zlibVersion(), sodium_version_string(), tls);
    if (sodium_init() < 0) return 1;
    const char *canonical = argc > 1 ? argv[1] : "device=node-17;hw=3;gateway=gw-1";

    unsigned char packed[1024];
    uLongf packed_len = sizeof packed;
    if (compress2(packed, &packed_len, (const Bytef *)canonical, strlen(canonical), 9) != Z_OK) return 3;

    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], sig[crypto_sign_BYTES];
    crypto_sign_keypair(pk, sk);
    crypto_sign_detached(sig, NULL, packed, packed_len, sk);

    unsigned char device_key[16];
    const mbedtls_md_info_t *sha256 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    mbedtls_hkdf(sha256, pk, 8, sk, 32, (const unsigned char *)canonical, strlen(canonical), device_key,
                 sizeof device_key);
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_enc(&aes, device_key, 128);
    unsigned char block[16] = {0}, sealed[16];
    memcpy(block, sig, sizeof block);
    mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, block, sealed);
    mbedtls_aes_free(&aes);

    fwrite(packed, 1, packed_len, stdout);
    fwrite(sig, 1, sizeof sig, stdout);
    fwrite(sealed, 1, sizeof sealed, stdout);
    return 0;
}
