#include "identify/keyed_hash.h"

#include <chrono>
#include <cstring>
#include <random>

namespace {

uint64_t splitmix(uint64_t *s) {
    uint64_t z = (*s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The system's random source, with the clock and an address (randomised
// where the system lays memory out at random) folded in for a platform
// whose random_device is weak.
struct process_keys {
    hash_key keys[HASH_USES];
    process_keys() {
        uint64_t seed = 0;
        try {
            std::random_device rd;
            for (int i = 0; i < 4; i++) seed = seed * 0x100000001B3ULL ^ rd();
        } catch (...) {
        }
        seed ^= (uint64_t)std::chrono::high_resolution_clock::now().time_since_epoch().count();
        seed ^= (uint64_t)(uintptr_t)this * 0x9E3779B97F4A7C15ULL;
        rekey(seed);
    }
    void rekey(uint64_t seed) {
        for (hash_key &k : keys) {
            k.k0 = splitmix(&seed);
            k.k1 = splitmix(&seed);
        }
    }
};

process_keys &keys() {
    static process_keys k;
    return k;
}

}  // namespace

const hash_key &process_hash_key(hash_use use) { return keys().keys[use]; }

void process_hash_rekey(uint64_t seed) { keys().rekey(seed); }
