// Where the unattributed tally keeps the names it may count, by group key:
// filled by the matching walk while the names are in cache (or by the
// tally's own walk), counted once it is known which names no matched rule
// claims (identify/coverage.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/work_meter.h"
#include "identify/keyed_hash.h"

// Length of the group key of s (up to and including its first "_" at index
// 2 to 23), or 0 when s joins no group.
inline size_t key_length(const char *s) {
    if (!s[0] || !s[1] || !s[2] || !s[3]) return 0;  // shorter than 4
    for (size_t i = 2; i <= 23 && s[i]; i++)
        if (s[i] == '_') return i + 1;
    return 0;
}

// Under the process's key: the names come from the image.
inline uint64_t key_hash(const char *s, size_t len) { return keyed_hash(process_hash_key(HASH_GROUPS), s, len); }

// Whether the first len bytes of a and b agree; both have len bytes before
// any terminator.
inline bool key_bytes_equal(const char *a, const char *b, size_t len) {
    for (size_t i = 0; i < len; i++)
        if (a[i] != b[i]) return false;
    return true;
}

// The names to be grouped, kept in buckets chosen by the keyed hash of
// their group key (its upper half), each bucket a chain of 512-byte chunks
// in list order. An entry is 6 bytes: where the name is (its offset from
// the lowest name, or its list position when the names lie too far apart),
// its class when the walk notes classes (8 bits) and, in the bits left, the
// lowest bits of the hash. The tally counts a bucket from its entries alone
// and reads a name only where two entries' hashes agree and they are not
// the same name (the same key, or rarely not). A key's names all lie in one
// bucket, so the tally counts one bucket at a time in a table of that
// bucket's keys, which stays in cache.
//
// Memory is 6 bytes per name and one partly filled chunk per bucket,
// whatever the names are: a table of every distinct key, filled while
// walking, cost an image whose every name is a key of its own a 12-byte
// slot per name in a table at most three quarters full, twice that while
// doubling, more than the image's budget. An image cannot crowd a bucket
// without the process's key, and a bucket of many names of few keys costs
// only its few slots.
//
// Before any of that, a name's key (with its class) is looked for in a
// small table of the keys met first, counted in place: the images measured
// have about a thousand keys (the 64 MiB one 920 among 500,000 names), and
// counting them there as the names pass costs no memory per name and
// leaves nothing to count afterwards. The table holds at most
// KEY_FRONT_KEYS keys, a quarter of its slots when it is full (half while
// it grows): an image of distinct names probes it with every name once it
// is full, and at a quarter most probes end at the first slot. A key met
// once it is full goes to the buckets, and so does every later name of
// that key and class; once the full table has missed as many names in a
// row as it holds keys, it is not probed again, and later names of its
// keys go to the buckets as well. Counting sums a key's pairs in the table
// and its entries in the buckets. Its memory is
// at most KEY_FRONT_SLOTS slots of 32 bytes and their 2-byte tags (544
// KiB, doubled from 256 slots as keys arrive), and its slots are chosen by
// the same keyed hash, so names cannot crowd it either.
enum { KEY_CHUNK = 83 };  // entries per chunk: 512 bytes with its header
enum : uint32_t { KEY_FRONT_SLOTS = 16384, KEY_FRONT_KEYS = KEY_FRONT_SLOTS / 4 };

struct key_front_slot {
    uint64_t hash;     // key_hash of the key
    const char *name;  // the first name met with this key and class
    uint32_t pos;      // its list position
    uint32_t count;    // names counted here; 0 when the slot is empty
    uint32_t cls;
};

struct key_chunk {
    key_chunk *next;
    uint8_t e[6 * KEY_CHUNK + 2];  // 6 bytes an entry, and room to store 8 at the last one
};

struct key_buckets {
    // The table of keys met first: front_cap slots (0 before the first
    // name), front_used of them filled, at most front_limit.
    key_front_slot *front;
    // Per slot, 15 bits of its pair's hash with the lowest bit set (0 while
    // empty): a probe reads these 2 bytes, not the 32 of each slot it
    // passes, so an image whose names all miss the full table finds that
    // out in a few loads from a 16 KiB array.
    uint16_t *front_tag;
    uint32_t front_cap, front_used, front_limit;
    // Names the full table has missed in a row; once they are as many as
    // its keys, it is not probed again (front_closed).
    uint32_t front_misses;
    bool front_closed;
    // The buckets are made when the first name does not fit the front
    // table (spilled); until then mask, base and the bits are 0.
    const char *const *names;
    bool classes, spilled;
    key_chunk **head;  // per bucket, its first chunk (null while empty)
    key_chunk **tail;  // per bucket, the chunk being filled
    uint32_t *fill;    // per bucket, the entries of its tail chunk (the others are full)
    uint32_t mask;     // buckets - 1, a power of two
    // An entry holds where the name is in its lowest ref_bits bits: its
    // offset from base, or its list position when base is 0; the class in
    // the next cls_bits (0 or 8); from hash_shift on the hash's lowest
    // 48 - hash_shift bits (at least 8).
    uintptr_t base;
    uint32_t ref_bits, cls_bits, hash_shift;
    uint64_t n_names, added;
    // Chunks come from slabs (up to 2 MiB, on huge pages) freed together.
    void *slabs;  // the newest slab; each begins with the previous one's address
    size_t slab_used, slab_size;
};

// The lowest 6 bytes of e at p, little-endian; on a little-endian machine
// one store of 8 bytes, the last 2 of which the next entry writes over (a
// chunk has room for them after its last entry).
inline void key_put48(uint8_t *p, uint64_t e) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (int i = 0; i < 6; i++) p[i] = (uint8_t)(e >> (8 * i));
#else
    memcpy(p, &e, 8);
#endif
}
inline uint64_t key_get48(const uint8_t *p) {
    uint64_t e = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (int i = 0; i < 6; i++) e |= (uint64_t)p[i] << (8 * i);
#else
    memcpy(&e, p, 8);
#endif
    return e & ((1ull << 48) - 1);
}

// An empty set for the n_names names (at most 2^32) of a list, with a class
// for each name when classes is true. The buckets are made, and every
// entry of the list read once, when the first name does not fit the front
// table. False when the list is too long (*kb then holds nothing).
bool key_buckets_init(key_buckets *kb, const char *const *names, uint64_t n_names, bool classes);
void key_buckets_free(key_buckets *kb);
// The chunk that the next name of bucket b goes to; null when memory ran out.
key_chunk *key_buckets_chunk(key_buckets *kb, uint32_t b);
// Makes the buckets. False when memory runs out.
bool key_buckets_spill(key_buckets *kb);
// Room in the front table for one more key: false when it is full (or
// cannot grow), and the key goes to the buckets.
bool key_front_room(key_buckets *kb);

// The ref (as in a key_entry) of the name at list position pos.
inline uint32_t key_buckets_ref(const key_buckets *kb, const char *name, uint32_t pos) {
    return kb->base ? (uint32_t)((uintptr_t)name - kb->base) : pos;
}

// The hash a (key, class) pair is placed by in the front table: its slot
// from the upper bits, its tag from the lowest.
inline uint64_t key_front_mix(uint64_t hash, uint32_t cls) { return hash ^ cls * 0x9E3779B97F4A7C15ull; }
inline uint32_t key_front_home(uint64_t mix, uint32_t cap) { return (uint32_t)(mix >> 40) & (cap - 1); }
inline uint16_t key_front_tag(uint64_t mix) { return (uint16_t)((uint16_t)mix | 1u); }

// Counts name in the front table when its key and class are there or there
// is room for them. klen is the length of name's key.
inline bool key_front_count(key_buckets *kb, uint64_t hash, const char *name, size_t klen, uint32_t pos, uint32_t cls) {
    const uint64_t mix = key_front_mix(hash, cls);
    const uint16_t tag = key_front_tag(mix);
    if (kb->front_cap) {
        const uint32_t m = kb->front_cap - 1;
        for (uint32_t i = key_front_home(mix, kb->front_cap);; i = (i + 1) & m) {
            KESTRUM_WORK(1);
            const uint16_t t = kb->front_tag[i];
            if (t == 0) break;
            if (t != tag) continue;
            key_front_slot &sl = kb->front[i];
            if (sl.hash == hash && sl.cls == cls && (sl.name == name || key_bytes_equal(sl.name, name, klen))) {
                sl.count++;
                return true;
            }
        }
    }
    if (kb->front_used >= kb->front_limit || !key_front_room(kb)) return false;
    const uint32_t m = kb->front_cap - 1;
    for (uint32_t i = key_front_home(mix, kb->front_cap);; i = (i + 1) & m) {
        KESTRUM_WORK(1);
        if (kb->front_tag[i] == 0) {
            kb->front[i] = key_front_slot{hash, name, pos, 1, cls};
            kb->front_tag[i] = tag;
            kb->front_used++;
            return true;
        }
    }
}

// Adds name (at list position pos, its key klen bytes long), whose key
// hashes to hash, with class cls (kept only when the set keeps classes).
// False when memory ran out.
inline bool key_buckets_add(key_buckets *kb, uint64_t hash, const char *name, size_t klen, uint32_t pos, uint8_t cls) {
    KESTRUM_WORK(1);
    if (!kb->classes) cls = 0;
    if (!kb->front_closed) {
        if (key_front_count(kb, hash, name, klen, pos, cls)) {
            kb->front_misses = 0;
            return true;
        }
        // An image of distinct names would probe the full table with every
        // name for nothing. A key of the table met after it closes goes to
        // the buckets too; counting sums a bucket's entries with the
        // table's pairs by key, and the table still holds its first name.
        if (kb->front_used >= kb->front_limit && ++kb->front_misses >= kb->front_limit) kb->front_closed = true;
    }
    if (!kb->spilled && !key_buckets_spill(kb)) return false;
    const uint32_t b = (uint32_t)(hash >> 32) & kb->mask;
    key_chunk *c = kb->tail[b];
    uint32_t n = kb->fill[b];
    if (!c || n == KEY_CHUNK) {
        c = key_buckets_chunk(kb, b);
        if (!c) return false;
        n = 0;
    }
    const uint64_t ref = key_buckets_ref(kb, name, pos);
    const uint64_t e = hash << kb->hash_shift | (uint64_t)cls << kb->ref_bits | ref;
    key_put48(c->e + 6 * n, e);
#if defined(__GNUC__)
    // The bucket's next entries go a line further on, by the time every
    // other bucket has had a name or so: that line is loaded meanwhile.
    __builtin_prefetch(c->e + 6 * n + 64, 1);
#endif
    kb->fill[b] = n + 1;
    kb->added++;
    return true;
}

// The entries of chunk c of bucket b.
inline uint32_t key_buckets_used(const key_buckets *kb, const key_chunk *c, uint32_t b) {
    return c == kb->tail[b] ? kb->fill[b] : (uint32_t)KEY_CHUNK;
}

// Entry i of chunk c, read back.
struct key_entry {
    uint32_t ref, cls, hash;  // hash: the bits the entry keeps, at most 32
};
inline key_entry key_buckets_entry(const key_buckets *kb, const key_chunk *c, uint32_t i) {
    const uint64_t e = key_get48(c->e + 6 * i);
    key_entry out;
    out.ref = (uint32_t)(e & ((1ull << kb->ref_bits) - 1));
    out.cls = (uint32_t)(e >> kb->ref_bits) & ((1u << kb->cls_bits) - 1);
    out.hash = (uint32_t)(e >> kb->hash_shift);
    return out;
}

// The name an entry's ref stands for, in the list the set was made for.
inline const char *key_buckets_name(const key_buckets *kb, const char *const *names, uint32_t ref) {
    return kb->base ? (const char *)(kb->base + ref) : names[ref];
}

// The bits of hash that an entry keeps, as key_buckets_entry reads them
// back: how the front table's keys meet the buckets' when counted.
inline uint32_t key_kept_hash(const key_buckets *kb, uint64_t hash) {
    return (uint32_t)(((hash << kb->hash_shift) & ((1ull << 48) - 1)) >> kb->hash_shift);
}

// For tests: the number of names a bucket is sized for and the keys the
// front table holds (0, 0: the defaults; a target with front_keys 0: no
// front table), so that small lists spread over many buckets too, and over
// both.
void key_buckets_set_target(uint32_t names_per_bucket, uint32_t front_keys = 0);
