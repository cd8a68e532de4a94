#include "identify/group_table.h"

#include <cstdlib>
#include <cstring>

#include "base/large_alloc.h"

namespace {

// About as many names per bucket as keep a bucket's table of keys (12
// bytes a slot, at most three quarters full) within a few hundred KiB, and
// no more than leave a few bits of each entry's hash to tell the keys of a
// bucket apart without reading them.
const uint32_t NAMES_PER_BUCKET = 8192;
const uint32_t MAX_BUCKETS = 1u << 20;
const size_t SLAB = (size_t)2 << 20;

uint32_t g_target = 0, g_front = 0;

uint32_t bits_for(uint64_t v) {  // bits to hold 0 to v
    uint32_t n = 1;
    while (n < 64 && (v >> n) != 0) n++;
    return n;
}

}  // namespace

void key_buckets_set_target(uint32_t names_per_bucket, uint32_t front_keys) {
    g_target = names_per_bucket;
    g_front = names_per_bucket ? (front_keys < KEY_FRONT_KEYS ? front_keys : KEY_FRONT_KEYS) : 0;
}

bool key_buckets_init(key_buckets *kb, const char *const *names, uint64_t n_names, bool classes) {
    memset(kb, 0, sizeof *kb);
    if (n_names > (1ull << 32)) return false;
    kb->n_names = n_names;
    kb->names = names;
    kb->classes = classes;
    kb->front_limit = g_target ? g_front : KEY_FRONT_KEYS;
    return true;
}

bool key_front_room(key_buckets *kb) {
    if (kb->front_used >= kb->front_limit) return false;
    // Half full at most while it grows, a quarter once at its largest: the
    // table of an image's few hundred keys stays small (a fresh block of
    // 128 KiB or more comes from the system page by page), the full one is
    // the one an image of distinct names probes with every name.
    const uint32_t share = kb->front_cap >= KEY_FRONT_SLOTS / 2 ? 4 : 2;
    if ((uint64_t)(kb->front_used + 1) * share <= kb->front_cap) return true;
    const uint32_t want = kb->front_cap ? kb->front_cap * 2 : 256;
    key_front_slot *grown = (key_front_slot *)calloc(want, sizeof *grown);
    uint16_t *tags = (uint16_t *)calloc(want, sizeof *tags);
    if (!grown || !tags) {
        free(grown);
        free(tags);
        kb->front_limit = kb->front_used;  // full from now on
        return false;
    }
    for (uint32_t k = 0; k < kb->front_cap; k++) {
        const key_front_slot &sl = kb->front[k];
        if (kb->front_tag[k] == 0) continue;
        const uint64_t mix = key_front_mix(sl.hash, sl.cls);
        for (uint32_t i = key_front_home(mix, want);; i = (i + 1) & (want - 1)) {
            KESTRUM_WORK(1);
            if (tags[i] == 0) {
                grown[i] = sl;
                tags[i] = kb->front_tag[k];
                break;
            }
        }
    }
    free(kb->front);
    free(kb->front_tag);
    kb->front = grown;
    kb->front_tag = tags;
    kb->front_cap = want;
    return true;
}

bool key_buckets_spill(key_buckets *kb) {
    const char *const *names = kb->names;
    const uint64_t n_names = kb->n_names;
    kb->spilled = true;
    kb->cls_bits = kb->classes ? 8 : 0;
    // The names of an image lie in its string tables: offsets from the
    // lowest take fewer bits than the image's size and spare the tally the
    // list. Positions when the names lie further apart than leaves 11 bits
    // of hash (names copied one by one to scattered places).
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (uint64_t i = 0; i < n_names; i++) {
        const uintptr_t p = (uintptr_t)names[i];
        if (p < lo) lo = p;
        if (p > hi) hi = p;
    }
    const uint32_t by_offset = n_names ? bits_for(hi - lo) : 64;
    if (by_offset + kb->cls_bits <= 48 - 11) {
        kb->base = lo;
        kb->ref_bits = by_offset;
    } else {
        kb->ref_bits = bits_for(n_names ? n_names - 1 : 0);
    }
    kb->hash_shift = kb->ref_bits + kb->cls_bits;
    const uint32_t hash_bits = 48 - kb->hash_shift;

    // A bucket of n keys compares a name with about n / 2^hash_bits others
    // of the same bits: at most 1 in 16.
    uint64_t per = NAMES_PER_BUCKET;
    if ((1ull << (hash_bits - 4)) < per) per = 1ull << (hash_bits - 4);
    if (g_target) per = g_target;
    uint32_t buckets = 1;
    while (buckets < MAX_BUCKETS && (uint64_t)buckets * per < n_names) buckets *= 2;
    kb->head = (key_chunk **)calloc(buckets, sizeof *kb->head);
    kb->tail = (key_chunk **)calloc(buckets, sizeof *kb->tail);
    kb->fill = (uint32_t *)calloc(buckets, sizeof *kb->fill);
    if (!kb->head || !kb->tail || !kb->fill) {
        free(kb->head);
        free(kb->tail);
        free(kb->fill);
        kb->head = kb->tail = nullptr;
        kb->fill = nullptr;
        kb->spilled = false;
        kb->base = 0;
        kb->ref_bits = kb->cls_bits = kb->hash_shift = 0;
        return false;
    }
    kb->mask = buckets - 1;
    return true;
}

key_chunk *key_buckets_chunk(key_buckets *kb, uint32_t b) {
    const size_t at = (kb->slab_used + alignof(key_chunk) - 1) & ~(alignof(key_chunk) - 1);
    if (!kb->slabs || at + sizeof(key_chunk) > kb->slab_size) {
        // Room for what the rest of the list could still need, up to 2 MiB:
        // a slab of fresh huge pages is memory as soon as it is touched.
        const uint64_t left = kb->n_names > kb->added ? kb->n_names - kb->added : 0;
        const uint64_t need = (left / KEY_CHUNK + kb->mask + 2) * sizeof(key_chunk) + sizeof(void *);
        const size_t size = need < SLAB ? (size_t)need : SLAB;
        void *slab = large_alloc(size);
        if (!slab) return nullptr;
        memcpy(slab, &kb->slabs, sizeof kb->slabs);
        kb->slabs = slab;
        kb->slab_size = size;
        kb->slab_used = sizeof(void *);
        return key_buckets_chunk(kb, b);
    }
    key_chunk *c = (key_chunk *)((char *)kb->slabs + at);
    c->next = nullptr;
    kb->slab_used = at + sizeof(key_chunk);
    if (kb->tail[b])
        kb->tail[b]->next = c;
    else
        kb->head[b] = c;
    kb->tail[b] = c;
    kb->fill[b] = 0;
    return c;
}

void key_buckets_free(key_buckets *kb) {
    for (void *s = kb->slabs; s;) {
        void *prev;
        memcpy(&prev, s, sizeof prev);
        free(s);
        s = prev;
    }
    free(kb->head);
    free(kb->tail);
    free(kb->fill);
    free(kb->front);
    free(kb->front_tag);
    memset(kb, 0, sizeof *kb);
}
