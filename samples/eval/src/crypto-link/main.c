/* crypto-link: the update agent of a companion computer. It receives a
 * compressed, signed firmware image over MAVLink, checks the ECDSA P-256
 * signature (micro-ecc) over its SHA-256 digest (Mbed TLS), inflates it
 * with zlib and packs its own log with the telemetry module's vendored
 * zlib. The transport is a stub: the image is for scanning. */
#include <stdio.h>
#include <string.h>

#include "mbedtls/sha256.h"
#include "mbedtls/version.h"
#include "uECC.h"
#include "zlib.h"

void link_heartbeat(uint8_t state);
void link_status(const char *text);
int link_receive(uint8_t byte, uint32_t *command);
size_t pack_log(const unsigned char *log, size_t len, unsigned char *out, size_t room);
const char *log_packer_version(void);

static uint8_t uplink[2048];
static size_t uplink_len;
void link_send(const uint8_t *buf, uint16_t len) {
    if (uplink_len + len <= sizeof uplink) {
        memcpy(uplink + uplink_len, buf, len);
        uplink_len += len;
    }
}

static const uint8_t vendor_key[64] = {0x60, 0xfe, 0xd4, 0xba, 0x25, 0x5a, 0x9d, 0x31};
static uint8_t image[4096];
static uint8_t firmware[16384];

static int rng(uint8_t *dest, unsigned size) {
    static uint32_t x = 0x9e3779b9u;
    for (unsigned i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        dest[i] = (uint8_t)x;
    }
    return 1;
}

static int verify(const uint8_t *data, size_t len, const uint8_t sig[64]) {
    uint8_t digest[32];
    mbedtls_sha256(data, len, digest, 0);
    return uECC_verify(vendor_key, digest, sizeof digest, sig, uECC_secp256r1());
}

static long inflate_image(const uint8_t *in, size_t len) {
    z_stream s;
    memset(&s, 0, sizeof s);
    if (inflateInit(&s) != Z_OK) return -1;
    s.next_in = (Bytef *)in;
    s.avail_in = (uInt)len;
    s.next_out = firmware;
    s.avail_out = sizeof firmware;
    int rc = inflate(&s, Z_FINISH);
    long n = (long)(sizeof firmware - s.avail_out);
    inflateEnd(&s);
    return rc == Z_STREAM_END ? n : -1;
}

int main(void) {
    char line[96];
    char tls[32];
    mbedtls_version_get_string_full(tls);
    snprintf(line, sizeof line, "agent: zlib %s, log %s, %s", zlibVersion(), log_packer_version(), tls);
    link_status(line);
    uECC_set_rng(rng);
    uint8_t pub[64], priv[32];
    uECC_make_key(pub, priv, uECC_secp256r1());
    uint32_t command = 0;
    size_t got = 0;
    for (uint32_t t = 0;; t++) {
        if (t % 1000 == 0) link_heartbeat(4);
        uint8_t byte = (uint8_t)(t * 31);
        if (link_receive(byte, &command) && command == 42 && got > 64) {
            if (verify(image, got - 64, image + got - 64) && inflate_image(image, got - 64) > 0) {
                link_status("update verified");
            } else {
                unsigned char packed[256];
                size_t n = pack_log((const unsigned char *)line, strlen(line), packed, sizeof packed);
                link_send(packed, (uint16_t)n);
            }
            got = 0;
        } else if (got < sizeof image) {
            image[got++] = byte;
        }
    }
}
