/* update-gateway: the signing step of a firmware-update gateway, an
 * embedded Linux box that receives new firmware for the sensor nodes behind
 * it, compresses it, signs it and seals the per-node session keys.
 *
 *   update-gateway FIRMWARE.bin OUT.pkg
 *
 * Package: magic "KUPD", 4-byte original size, 64-byte Ed25519 signature of
 * the compressed body, the compressed body (zlib), then one sealed box per
 * node carrying that node's session key.
 *
 * The second kestrum sample image: a 32-bit x86 program linked statically
 * against Debian's own builds of libsodium and zlib (and dynamically
 * against the C library).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sodium.h>
#include <zlib.h>

#define NODES 3

static int read_file(const char *path, unsigned char **data, size_t *len) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) return -1;
    size_t cap = 1 << 16, n = 0;
    unsigned char *buf = malloc(cap);
    size_t got;
    while (buf != NULL && (got = fread(buf + n, 1, cap - n, f)) > 0) {
        n += got;
        if (n == cap) {
            unsigned char *bigger = realloc(buf, cap * 2);
            if (bigger == NULL) {
                free(buf);
                buf = NULL;
                break;
            }
            buf = bigger;
            cap *= 2;
        }
    }
    fclose(f);
    if (buf == NULL) return -1;
    *data = buf;
    *len = n;
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FIRMWARE.bin OUT.pkg\n", argv[0]);
        return 2;
    }
    if (sodium_init() < 0) return 1;
    printf("update-gateway (zlib %s, libsodium %s)\n", zlibVersion(), sodium_version_string());

    unsigned char *image;
    size_t len;
    if (read_file(argv[1], &image, &len) != 0) {
        perror(argv[1]);
        return 1;
    }

    uLongf zlen = compressBound(len);
    unsigned char *body = malloc(zlen);
    if (body == NULL || compress2(body, &zlen, image, len, Z_BEST_COMPRESSION) != Z_OK) return 1;

    /* The signing key lives in the gateway's secure element in the field;
     * this tool makes a fresh one for the bench. */
    unsigned char sign_pk[crypto_sign_PUBLICKEYBYTES], sign_sk[crypto_sign_SECRETKEYBYTES];
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_keypair(sign_pk, sign_sk);
    crypto_sign_detached(sig, NULL, body, zlen, sign_sk);

    FILE *out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        return 1;
    }
    uint32_t size32 = (uint32_t)len;
    fwrite("KUPD", 1, 4, out);
    fwrite(&size32, sizeof size32, 1, out);
    fwrite(sig, 1, sizeof sig, out);
    fwrite(body, 1, zlen, out);

    for (int node = 0; node < NODES; node++) {
        unsigned char node_pk[crypto_box_PUBLICKEYBYTES], node_sk[crypto_box_SECRETKEYBYTES];
        unsigned char session[crypto_secretbox_KEYBYTES];
        unsigned char sealed[crypto_box_SEALBYTES + sizeof session];
        crypto_box_keypair(node_pk, node_sk); /* stands in for the node's enrolled key */
        randombytes_buf(session, sizeof session);
        crypto_box_seal(sealed, session, sizeof session, node_pk);
        fwrite(sealed, 1, sizeof sealed, out);
        sodium_memzero(node_sk, sizeof node_sk);
        sodium_memzero(session, sizeof session);
    }
    sodium_memzero(sign_sk, sizeof sign_sk);
    free(body);
    free(image);
    return fclose(out) == 0 ? 0 : 1;
}
