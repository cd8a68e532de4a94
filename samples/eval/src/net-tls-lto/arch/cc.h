/* lwIP platform glue of net-tls-lto: asserts print where they fired. */
#ifndef NET_TLS_LTO_ARCH_CC_H
#define NET_TLS_LTO_ARCH_CC_H

#include <stdio.h>
#include <stdlib.h>

#define LWIP_PLATFORM_DIAG(x) do { printf x; } while (0)
#define LWIP_PLATFORM_ASSERT(x) do { printf("assert \"%s\" at %s:%d\n", x, __FILE__, __LINE__); abort(); } while (0)
#define LWIP_RAND() ((u32_t)rand())

#endif
