/* weather-node: a small Cortex-M4 sensor node, the application around the
 * third-party libraries of the kestrum sample image.
 *
 * Every few seconds it reads a (simulated) temperature/humidity/pressure
 * sensor, keeps a compressed log of the readings (zlib), describes the
 * latest one as JSON (cJSON) and as a protocol-buffers record (nanopb),
 * seals the record with AES-CBC and a SHA-256 tag (Mbed TLS), and sends it
 * as a UDP datagram through lwIP to a collector on the local network.
 *
 * The image is built to be scanned, not flashed: the board layer talks to
 * no real hardware.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "board.h"

#include "cJSON.h"
#include "lwip/dhcp.h"
#include "lwip/init.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/timeouts.h"
#include "lwip/udp.h"
#include "mbedtls/aes.h"
#include "mbedtls/ctr_drbg.h"
#include "mbedtls/entropy.h"
#include "mbedtls/sha256.h"
#include "netif/ethernet.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "zlib.h"

#define COLLECTOR_PORT 7400u
#define LOG_CAPACITY 2048u

struct reading {
    uint32_t sequence;
    int32_t centi_celsius;
    uint32_t centi_percent_rh;
    uint32_t pascal;
};

static struct netif node_netif;
static struct udp_pcb *collector_pcb;
static z_stream log_stream;
static uint8_t log_buffer[LOG_CAPACITY];
static mbedtls_entropy_context entropy;
static mbedtls_ctr_drbg_context drbg;
static mbedtls_aes_context aes;
static const uint8_t node_key[16] = {0x6b, 0x65, 0x73, 0x74, 0x72, 0x75, 0x6d, 0x2d,
                                     0x73, 0x61, 0x6d, 0x70, 0x6c, 0x65, 0x21, 0x00};

/* Protocol-buffers record, written field by field:
 *   1: sequence (varint)  2: temperature (zigzag)  3: humidity  4: pressure
 *   5: node name (string) */
static size_t encode_reading(const struct reading *r, uint8_t *out, size_t cap) {
    static const char name[] = "weather-node";
    pb_ostream_t s = pb_ostream_from_buffer(out, cap);
    if (!pb_encode_tag(&s, PB_WT_VARINT, 1) || !pb_encode_varint(&s, r->sequence)) return 0;
    if (!pb_encode_tag(&s, PB_WT_VARINT, 2) || !pb_encode_svarint(&s, r->centi_celsius)) return 0;
    if (!pb_encode_tag(&s, PB_WT_VARINT, 3) || !pb_encode_varint(&s, r->centi_percent_rh)) return 0;
    if (!pb_encode_tag(&s, PB_WT_VARINT, 4) || !pb_encode_varint(&s, r->pascal)) return 0;
    if (!pb_encode_tag(&s, PB_WT_STRING, 5) ||
        !pb_encode_string(&s, (const pb_byte_t *)name, sizeof name - 1))
        return 0;
    return s.bytes_written;
}

/* Reads the record back, as the collector would, to catch encoder faults on
 * the bench before a unit ships. */
static int check_record(const uint8_t *buf, size_t len, uint32_t sequence) {
    pb_istream_t s = pb_istream_from_buffer(buf, len);
    pb_wire_type_t wt;
    uint32_t tag;
    bool eof;
    while (pb_decode_tag(&s, &wt, &tag, &eof)) {
        if (tag == 1) {
            uint64_t v;
            if (!pb_decode_varint(&s, &v)) return 0;
            if (v != sequence) return 0;
        } else if (!pb_skip_field(&s, wt)) {
            return 0;
        }
    }
    return eof;
}

static char *describe_json(const struct reading *r) {
    cJSON *doc = cJSON_CreateObject();
    if (doc == NULL) return NULL;
    cJSON_AddNumberToObject(doc, "seq", r->sequence);
    cJSON_AddNumberToObject(doc, "t", r->centi_celsius / 100.0);
    cJSON_AddNumberToObject(doc, "rh", r->centi_percent_rh / 100.0);
    cJSON_AddNumberToObject(doc, "p", r->pascal);
    char *text = cJSON_PrintUnformatted(doc);
    cJSON_Delete(doc);
    return text;
}

static void log_reading(const char *json) {
    log_stream.next_in = (Bytef *)json;
    log_stream.avail_in = (uInt)strlen(json);
    if (log_stream.avail_out < 64) {
        /* Full: the log is uploaded on the next maintenance visit. */
        deflateReset(&log_stream);
        log_stream.next_out = log_buffer;
        log_stream.avail_out = sizeof log_buffer;
    }
    deflate(&log_stream, Z_SYNC_FLUSH);
}

/* AES-CBC over the record padded to whole blocks, then a SHA-256 tag over
 * IV and ciphertext. Returns the sealed length. */
static size_t seal(uint8_t *buf, size_t len, size_t cap) {
    uint8_t iv[16], iv_copy[16];
    size_t padded = (len + 15u) & ~(size_t)15u;
    if (padded + 16u + 32u > cap) return 0;
    memset(buf + len, (int)(padded - len), padded - len);
    if (mbedtls_ctr_drbg_random(&drbg, iv, sizeof iv) != 0) return 0;
    memcpy(iv_copy, iv, sizeof iv);
    memmove(buf + 16, buf, padded);
    if (mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, padded, iv_copy, buf + 16, buf + 16) != 0)
        return 0;
    memcpy(buf, iv, sizeof iv);
    if (mbedtls_sha256_ret(buf, 16u + padded, buf + 16u + padded, 0) != 0) return 0;
    return 16u + padded + 32u;
}

static void send_reading(const uint8_t *buf, size_t len) {
    struct pbuf *p = pbuf_alloc(PBUF_TRANSPORT, (u16_t)len, PBUF_RAM);
    if (p == NULL) return;
    pbuf_take(p, buf, (u16_t)len);
    udp_sendto(collector_pcb, p, IP_ADDR_BROADCAST, COLLECTOR_PORT);
    pbuf_free(p);
}

static void network_up(void) {
    static const char personal[] = "weather-node";
    lwip_init();
    netif_add(&node_netif, IP4_ADDR_ANY4, IP4_ADDR_ANY4, IP4_ADDR_ANY4, NULL, board_netif_init,
              ethernet_input);
    netif_set_default(&node_netif);
    netif_set_up(&node_netif);
    dhcp_start(&node_netif);
    collector_pcb = udp_new();
    udp_bind(collector_pcb, IP4_ADDR_ANY, COLLECTOR_PORT);

    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, (const unsigned char *)personal,
                          sizeof personal - 1);
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_enc(&aes, node_key, 128);
}

int main(void) {
    struct reading r;
    uint32_t next_sample = 0;

    board_init();
    printf("weather-node booting, zlib %s, lwIP %s\n", zlibVersion(), LWIP_VERSION_STRING);
    network_up();

    memset(&log_stream, 0, sizeof log_stream);
    deflateInit(&log_stream, Z_BEST_COMPRESSION);
    log_stream.next_out = log_buffer;
    log_stream.avail_out = sizeof log_buffer;

    memset(&r, 0, sizeof r);
    for (;;) {
        board_poll_ethernet(&node_netif);
        sys_check_timeouts();
        if ((int32_t)(sys_now() - next_sample) < 0) {
            board_sleep_until_interrupt();
            continue;
        }
        next_sample = sys_now() + 5000u;

        r.sequence++;
        board_read_sensor(&r.centi_celsius, &r.centi_percent_rh, &r.pascal);

        char *json = describe_json(&r);
        if (json != NULL) {
            log_reading(json);
            cJSON_free(json);
        }

        uint8_t record[160];
        size_t len = encode_reading(&r, record, 96);
        if (len == 0 || !check_record(record, len, r.sequence)) {
            printf("record %lu failed its check\n", (unsigned long)r.sequence);
            continue;
        }
        len = seal(record, len, sizeof record);
        if (len != 0) send_reading(record, len);
    }
}
