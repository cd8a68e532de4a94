// SHA-512 of a whole buffer, as 128 lower-case hexadecimal digits. The
// bills of materials state it beside SHA-256 because the German BSI's SBOM
// guideline asks for SHA-512 of the deployable form.
#pragma once
#include <cstddef>
#include <cstdint>

struct sha512_ctx {
    uint64_t state[8];
    uint64_t byte_count;  // 2^64 bytes is far beyond any image we accept
    uint8_t block[128];
    uint64_t fill;
};

void sha512_init(sha512_ctx *c);
void sha512_update(sha512_ctx *c, const uint8_t *data, uint64_t len);
// Writes the 64-byte digest. The context is spent afterwards.
void sha512_final(sha512_ctx *c, uint8_t out[64]);
// The same as 128 lower-case hexadecimal digits.
void sha512_final_hex(sha512_ctx *c, char out[129]);

void sha512_hex(const uint8_t *data, uint64_t len, char out[129]);
