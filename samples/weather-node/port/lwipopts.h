/* lwIP configuration of weather-node: bare metal (NO_SYS), IPv4, UDP for
 * the readings, DHCP for the address, TCP kept for the maintenance port. */
#ifndef WEATHER_NODE_LWIPOPTS_H
#define WEATHER_NODE_LWIPOPTS_H

#define NO_SYS 1
#define LWIP_SOCKET 0
#define LWIP_NETCONN 0
#define SYS_LIGHTWEIGHT_PROT 0

#define MEM_ALIGNMENT 4
#define MEM_SIZE 8192
#define MEMP_NUM_PBUF 16
#define PBUF_POOL_SIZE 8

#define LWIP_IPV4 1
#define LWIP_IPV6 0
#define LWIP_ARP 1
#define LWIP_ETHERNET 1
#define LWIP_ICMP 1
#define LWIP_UDP 1
#define LWIP_TCP 1
#define LWIP_DHCP 1
#define LWIP_DNS 0
#define LWIP_IGMP 0
#define LWIP_NETIF_HOSTNAME 1
#define LWIP_STATS 0

#endif
