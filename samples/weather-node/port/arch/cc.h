/* lwIP compiler/platform glue of weather-node (arm-none-eabi-gcc, newlib). */
#ifndef WEATHER_NODE_ARCH_CC_H
#define WEATHER_NODE_ARCH_CC_H

#include <stdio.h>
#include <stdlib.h>

#define LWIP_PLATFORM_DIAG(x) do { printf x; } while (0)
#define LWIP_PLATFORM_ASSERT(x) do { printf("lwIP assertion \"%s\" failed at line %d in %s\n", \
                                            x, __LINE__, __FILE__); abort(); } while (0)
#define LWIP_RAND() ((u32_t)rand())

#endif
