// The table that counts unattributed names by group key, shared by the
// tally and the matching walk that fills it while the names are in cache.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/large_alloc.h"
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

// The two open-addressing tables below share their probing and growth:
// a slot is empty while its count is 0, and a table doubles (from 256
// slots) before one more entry would fill it beyond three quarters. Each
// slot keeps 32 bits of its key's hash, so that neither a probe past
// another key nor the growth reads a name: the names lie scattered through
// the image, and an image of hundreds of thousands of distinct names would
// otherwise wait for memory several times per name.

// Stores g in the first empty slot from its hash on.
template <class Slot>
inline void slot_place(Slot *slots, uint64_t cap, Slot g) {
    for (uint64_t i = g.hash & (cap - 1);; i = (i + 1) & (cap - 1)) {
        KESTRUM_WORK(1);
        if (slots[i].count == 0) {
            slots[i] = g;
            return;
        }
    }
}

// Makes room for one more entry. False when the table cannot grow.
template <class Slot>
inline bool slot_room(Slot **slots, uint64_t *cap, uint64_t used) {
    if ((used + 1) * 4 <= *cap * 3) return true;
    uint64_t want = *cap ? *cap * 2 : 256;
    Slot *grown = want <= SIZE_MAX / sizeof *grown ? (Slot *)large_calloc((size_t)want, sizeof *grown) : nullptr;
    if (!grown) return false;
    for (uint64_t i = 0; i < *cap; i++)
        if ((*slots)[i].count) slot_place(grown, want, (*slots)[i]);
    free(*slots);
    *slots = grown;
    *cap = want;
    return true;
}

// The scan needs only the largest groups, so it keeps each group as the
// position of its first name in the list, its count and its hash (12
// bytes) in an open-addressing table, instead of a 68-byte record with its
// key copied: an image whose every name makes its own group stays within a
// few bytes per name. The key is read back from the name when needed; any
// name of the group would do.
struct group_slot {
    uint32_t first;  // list index of a name with this key
    int32_t count;   // 0 when the slot is empty
    uint32_t hash;   // key_hash of the key, cut to 32 bits
};

struct group_table {
    group_slot *slots;
    uint64_t cap;  // a power of two, 0 before the first name
    uint64_t used;
};

// Adds n names with the key of name index (klen bytes long). False when
// the table cannot grow.
inline bool group_add(group_table *t, const char *const *names, uint32_t index, size_t klen, int32_t n = 1) {
    const char *s = names[index];
    const uint32_t h = (uint32_t)key_hash(s, klen);
    if (t->cap) {
        // Same first klen bytes means the same key: a key has no "_"
        // between index 2 and its end, so no key begins another. Both names
        // have klen bytes before any terminator.
        for (uint64_t i = h & (t->cap - 1); t->slots[i].count; i = (i + 1) & (t->cap - 1)) {
            KESTRUM_WORK(1);
            if (t->slots[i].hash == h && key_bytes_equal(names[t->slots[i].first], s, klen)) {
                t->slots[i].count += n;
                return true;
            }
        }
    }
    if (!slot_room(&t->slots, &t->cap, t->used)) return false;
    slot_place(t->slots, t->cap, group_slot{index, n, h});
    t->used++;
    return true;
}

inline void group_table_free(group_table *t) {
    free(t->slots);
    t->slots = nullptr;
    t->cap = t->used = 0;
}

// Groups counted before it is known which names are unattributed: keyed by
// the key and by the class of prefixes the names begin with, so that the
// groups of the classes found unattributed can be summed afterwards.
// 12 bytes: an image whose every name is its own group holds one slot per
// name. A count that would pass its 24 bits fails the add, as when the table
// cannot grow, and the tally then counts from the names instead.
struct class_slot {
    uint32_t first;       // list index of a name with this key and class
    uint32_t count : 24;  // 0 when the slot is empty
    uint32_t cls : 8;
    uint32_t hash;  // class_hash, cut to 32 bits
};
const uint32_t CLASS_COUNT_MAX = (1u << 24) - 1;

struct class_table {
    class_slot *slots;
    uint64_t cap;  // a power of two, 0 before the first name
    uint64_t used;
};

// Of the key alone, not of the class: every class of one key then lies in
// the run of slots from the key's home slot to the next empty one, where
// the tally sums them without a second table. A key has at most as many
// classes as there are claim masks (256), so no image can make a run longer
// than that through the classes. Under a key of its own, so that this table
// and a group table never share an order.
inline uint64_t class_hash(const char *s, size_t klen) {
    return keyed_hash(process_hash_key(HASH_CLASSES), s, klen);
}

// Adds name index (key klen bytes long) of class cls, whose class_hash cut
// to 32 bits is h. False when the table cannot grow.
inline bool class_add_hashed(class_table *t, const char *const *names, uint32_t index, size_t klen, uint32_t cls,
                             uint32_t h) {
    const char *s = names[index];
    if (t->cap) {
        for (uint64_t i = h & (t->cap - 1); t->slots[i].count; i = (i + 1) & (t->cap - 1)) {
            KESTRUM_WORK(1);
            if (t->slots[i].hash == h && t->slots[i].cls == cls && key_bytes_equal(names[t->slots[i].first], s, klen)) {
                if (t->slots[i].count == CLASS_COUNT_MAX) return false;
                t->slots[i].count++;
                return true;
            }
        }
    }
    if (!slot_room(&t->slots, &t->cap, t->used)) return false;
    class_slot fresh;
    fresh.first = index;
    fresh.count = 1;
    fresh.cls = cls & 0xFF;
    fresh.hash = h;
    slot_place(t->slots, t->cap, fresh);
    t->used++;
    return true;
}

inline bool class_add(class_table *t, const char *const *names, uint32_t index, size_t klen, uint32_t cls) {
    return class_add_hashed(t, names, index, klen, cls, (uint32_t)class_hash(names[index], klen));
}

// The adds of a walk of the names, each made a few names after the walk
// found it. An image of distinct names makes the table larger than any
// cache, and an add at once would wait for its slot's memory on every
// name; queued, the slot is loaded while the walk goes on with the next
// names. The adds still happen in list order, so the table ends the same.
struct class_queue {
    enum { DEPTH = 8 };
    struct item {
        uint32_t index, cls, hash, klen;
    };
    item items[DEPTH];
    uint32_t head = 0, n = 0;

    // Queues the add of name index; false when an earlier add could not
    // grow the table.
    bool push(class_table *t, const char *const *names, uint32_t index, size_t klen, uint32_t cls) {
        bool ok = true;
        if (n == DEPTH) {
            const item &it = items[head];
            ok = class_add_hashed(t, names, it.index, it.klen, it.cls, it.hash);
            head = (head + 1) % DEPTH;
            n--;
        }
        const uint32_t h = (uint32_t)class_hash(names[index], klen);
#if defined(__GNUC__)
        if (t->cap) __builtin_prefetch(&t->slots[h & (t->cap - 1)], 1);
#endif
        items[(head + n) % DEPTH] = item{index, cls, h, (uint32_t)klen};
        n++;
        return ok;
    }
    // Makes the adds still queued; false when one could not grow the table.
    bool drain(class_table *t, const char *const *names) {
        bool ok = true;
        for (; n > 0; n--, head = (head + 1) % DEPTH) {
            const item &it = items[head];
            if (ok) ok = class_add_hashed(t, names, it.index, it.klen, it.cls, it.hash);
        }
        return ok;
    }
};

inline void class_table_free(class_table *t) {
    free(t->slots);
    t->slots = nullptr;
    t->cap = t->used = 0;
}
