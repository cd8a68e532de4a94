/* Board layer of weather-node for a generic Cortex-M4 part with an
 * Ethernet MAC. Simulated: the sample image is for scanning, not flashing. */
#include "board.h"

#include <string.h>

#include "lwip/etharp.h"
#include "lwip/pbuf.h"
#include "lwip/sys.h"
#include "netif/ethernet.h"

#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define CORE_CLOCK_HZ 168000000u

static volatile uint32_t ticks_ms;
static uint32_t noise = 0x2545F491u;
static uint32_t frames_sent;

void SysTick_Handler(void) { ticks_ms++; }

/* lwIP's clock in the NO_SYS configuration. */
u32_t sys_now(void) { return ticks_ms; }

static uint32_t next_noise(void) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    return noise;
}

void board_init(void) {
    SYST_RVR = CORE_CLOCK_HZ / 1000u - 1u;
    SYST_CSR = 7u; /* core clock, interrupt, enable */
}

void board_read_sensor(int32_t *centi_celsius, uint32_t *centi_percent_rh, uint32_t *pascal) {
    uint32_t n = next_noise();
    *centi_celsius = 1850 + (int32_t)(n % 300u);
    *centi_percent_rh = 4200u + (n >> 8) % 900u;
    *pascal = 101325u - (n >> 16) % 800u;
}

void board_sleep_until_interrupt(void) { __asm volatile("wfi"); }

void board_poll_ethernet(struct netif *netif) {
    (void)netif; /* no receive path on the simulated MAC */
}

static err_t mac_output(struct netif *netif, struct pbuf *p) {
    (void)netif;
    (void)p;
    frames_sent++;
    return ERR_OK;
}

err_t board_netif_init(struct netif *netif) {
    static const uint8_t mac[6] = {0x02, 0x00, 0x4b, 0x45, 0x53, 0x54};
    netif->name[0] = 'e';
    netif->name[1] = 'n';
    netif->output = etharp_output;
    netif->linkoutput = mac_output;
    netif->mtu = 1500;
    netif->hwaddr_len = 6;
    memcpy(netif->hwaddr, mac, sizeof mac);
    netif->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_ETHERNET |
                   NETIF_FLAG_LINK_UP;
    return ERR_OK;
}

/* Mbed TLS entropy source (MBEDTLS_ENTROPY_HARDWARE_ALT). A real board
 * reads its TRNG here; the simulation has none and is NOT secure. */
int mbedtls_hardware_poll(void *data, unsigned char *output, size_t len, size_t *olen) {
    (void)data;
    for (size_t i = 0; i < len; i++) output[i] = (unsigned char)(next_noise() ^ ticks_ms);
    *olen = len;
    return 0;
}
