/* net-tls-lto: a telemetry node. It takes an address by DHCP, reports its
 * readings as JSON over UDP, sealed with AES-GCM under a key from the DRBG,
 * and logs the TLS library version at start. The Ethernet driver is a
 * loop-back stub: the image is for scanning, not for flashing. */
#include <stdio.h>
#include <string.h>

#include "cJSON.h"
#include "lwip/dhcp.h"
#include "lwip/etharp.h"
#include "lwip/init.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/tcp.h"
#include "lwip/timeouts.h"
#include "lwip/udp.h"
#include "mbedtls/ctr_drbg.h"
#include "mbedtls/entropy.h"
#include "mbedtls/gcm.h"
#include "mbedtls/version.h"
#include "netif/ethernet.h"

static volatile uint32_t ticks;
static struct netif eth;
static struct udp_pcb *telemetry;
static mbedtls_ctr_drbg_context drbg;
static mbedtls_entropy_context entropy;
static mbedtls_gcm_context gcm;

u32_t sys_now(void) { return ticks; }
void SysTick_Handler(void) { ticks++; }

int mbedtls_hardware_poll(void *data, unsigned char *out, size_t len, size_t *olen) {
    (void)data;
    for (size_t i = 0; i < len; i++) out[i] = (unsigned char)(ticks * 2654435761u >> (i & 24));
    *olen = len;
    return 0;
}

static err_t eth_output(struct netif *n, struct pbuf *p) {
    (void)n;
    (void)p;
    return ERR_OK;
}

static err_t eth_init(struct netif *n) {
    n->name[0] = 'e';
    n->name[1] = '0';
    n->output = etharp_output;
    n->linkoutput = eth_output;
    n->mtu = 1500;
    n->hwaddr_len = 6;
    static const u8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
    memcpy(n->hwaddr, mac, 6);
    n->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_ETHERNET;
    return ERR_OK;
}

static err_t on_accept(void *arg, struct tcp_pcb *pcb, err_t err) {
    (void)arg;
    (void)err;
    static const char status[] = "{\"status\":\"ok\"}\n";
    tcp_write(pcb, status, sizeof status - 1, 0);
    return tcp_close(pcb);
}

static void send_reading(int reading) {
    cJSON *doc = cJSON_CreateObject();
    cJSON_AddNumberToObject(doc, "t", reading / 10.0);
    cJSON_AddNumberToObject(doc, "up", ticks);
    char *text = cJSON_PrintUnformatted(doc);
    cJSON_Delete(doc);
    if (!text) return;
    unsigned char iv[12], tag[16], sealed[128];
    size_t len = strlen(text);
    if (len > sizeof sealed) len = sizeof sealed;
    mbedtls_ctr_drbg_random(&drbg, iv, sizeof iv);
    mbedtls_gcm_crypt_and_tag(&gcm, MBEDTLS_GCM_ENCRYPT, len, iv, sizeof iv, NULL, 0,
                              (const unsigned char *)text, sealed, sizeof tag, tag);
    cJSON_free(text);
    struct pbuf *p = pbuf_alloc(PBUF_TRANSPORT, (u16_t)(sizeof iv + len + sizeof tag), PBUF_RAM);
    if (!p) return;
    pbuf_take_at(p, iv, sizeof iv, 0);
    pbuf_take_at(p, sealed, (u16_t)len, sizeof iv);
    pbuf_take_at(p, tag, sizeof tag, (u16_t)(sizeof iv + len));
    ip_addr_t collector = IPADDR4_INIT_BYTES(192, 0, 2, 10);
    udp_sendto(telemetry, p, &collector, 5683);
    pbuf_free(p);
}

int main(void) {
    char version[18];
    mbedtls_version_get_string_full(version);
    printf("telemetry node, %s\n", version);
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, (const unsigned char *)"node", 4);
    unsigned char key[16];
    mbedtls_ctr_drbg_random(&drbg, key, sizeof key);
    mbedtls_gcm_init(&gcm);
    mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, key, 128);

    lwip_init();
    netif_add(&eth, IP4_ADDR_ANY4, IP4_ADDR_ANY4, IP4_ADDR_ANY4, NULL, eth_init, ethernet_input);
    netif_set_default(&eth);
    netif_set_up(&eth);
    dhcp_start(&eth);
    telemetry = udp_new();
    struct tcp_pcb *status = tcp_new();
    tcp_bind(status, IP_ANY_TYPE, 80);
    status = tcp_listen(status);
    tcp_accept(status, on_accept);

    uint32_t last = 0;
    for (int reading = 200;; reading++) {
        sys_check_timeouts();
        if (ticks - last >= 10000) {
            last = ticks;
            send_reading(reading % 400);
        }
    }
}
