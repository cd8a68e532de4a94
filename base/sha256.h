// SHA-256 of a whole buffer, as 64 lower-case hexadecimal digits.
#pragma once
#include <cstddef>
#include <cstdint>

struct sha256_ctx {
    uint32_t state[8];
    uint64_t bit_count;
    uint8_t block[64];
    uint64_t fill;
};

void sha256_init(sha256_ctx *c);
void sha256_update(sha256_ctx *c, const uint8_t *data, uint64_t len);
// Writes the 32-byte digest. The context is spent afterwards.
void sha256_final(sha256_ctx *c, uint8_t out[32]);
// The same as 64 lower-case hexadecimal digits.
void sha256_final_hex(sha256_ctx *c, char out[65]);

void sha256_hex(const uint8_t *data, uint64_t len, char out[65]);

// The block function is chosen once per process: the x86 SHA extensions when
// the CPU has them, the portable code otherwise. sha256_accelerated() tells
// which one runs; sha256_allow_accel(0) pins the portable code (tests and
// benchmarks compare both), sha256_allow_accel(1) returns to the CPU's best.
// Both answer whether the accelerated code is now in use.
int sha256_accelerated(void);
int sha256_allow_accel(int allow);
