/* crypto-link's log packer: the vendored zlib 1.2.13 of the telemetry
 * module, built with Z_PREFIX so that it links beside the zlib of the
 * update path. */
#define Z_PREFIX
#include <string.h>

#include "zlib.h"

size_t pack_log(const unsigned char *log, size_t len, unsigned char *out, size_t room) {
    z_stream s;
    memset(&s, 0, sizeof s);
    if (deflateInit(&s, Z_BEST_SPEED) != Z_OK) return 0;
    s.next_in = (Bytef *)log;
    s.avail_in = (uInt)len;
    s.next_out = out;
    s.avail_out = (uInt)room;
    int rc = deflate(&s, Z_FINISH);
    size_t n = room - s.avail_out;
    deflateEnd(&s);
    return rc == Z_STREAM_END ? n : 0;
}

const char *log_packer_version(void) { return zlibVersion(); }
