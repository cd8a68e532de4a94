/* lwIP options of the net-tls-lto evaluation image: raw API, IPv4, DHCP. */
#ifndef NET_TLS_LTO_LWIPOPTS_H
#define NET_TLS_LTO_LWIPOPTS_H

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
#define LWIP_DNS 1
#define LWIP_IGMP 0
#define LWIP_NETIF_HOSTNAME 1
#define LWIP_STATS 0

#endif
