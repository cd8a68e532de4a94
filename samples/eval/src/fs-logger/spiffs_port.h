/* Types and build settings SPIFFS expects from its port (its own default
 * configuration file is used for everything else). */
#ifndef FS_LOGGER_SPIFFS_PORT_H
#define FS_LOGGER_SPIFFS_PORT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

typedef int32_t s32_t;
typedef uint32_t u32_t;
typedef int16_t s16_t;
typedef uint16_t u16_t;
typedef int8_t s8_t;
typedef uint8_t u8_t;

#define SPIFFS_DBG(...)
#define SPIFFS_GC_DBG(...)
#define SPIFFS_CACHE_DBG(...)
#define SPIFFS_CHECK_DBG(...)
#define SPIFFS_API_DBG(...)

#endif
