/* The board layer of weather-node: the few hardware services the
 * application needs. The sample image is built to be scanned, so these talk
 * to no real peripheral. */
#ifndef WEATHER_NODE_BOARD_H
#define WEATHER_NODE_BOARD_H

#include <stdint.h>

#include "lwip/err.h"
#include "lwip/netif.h"

void board_init(void);
void board_read_sensor(int32_t *centi_celsius, uint32_t *centi_percent_rh, uint32_t *pascal);
void board_sleep_until_interrupt(void);
void board_poll_ethernet(struct netif *netif);
err_t board_netif_init(struct netif *netif);

#endif
