// Symbols that neither the toolchain nor an identified component claims,
// counted and grouped by their leading name part so that a library the
// database does not cover shows up as a large group of like names.
#include "identify/coverage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "identify/group_table.h"
#include "identify/prefix_index.h"

static bool starts_with(const char *s, const char *prefix) {
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

static bool is_toolchain(const char *s) {
    for (const char *t : TOOLCHAIN)
        if (starts_with(s, t)) return true;
    return false;
}

static bool is_attributed(const char *s, const component_match *matches, int32_t n_matches) {
    for (int32_t m = 0; m < n_matches; m++) {
        const fingerprint_rule *rule = matches[m].rule;
        if (!rule) continue;
        for (int32_t i = 0; i < rule->n_namespaces; i++)
            if (starts_with(s, rule->namespaces[i])) return true;
        for (int32_t i = 0; i < rule->n_sigs; i++)
            if (starts_with(s, rule->sigs[i].pattern)) return true;
    }
    return false;
}

// Room for one more group: 128 at first, then doubling. False when the
// array cannot grow; the caller then gives up the whole tally.
static bool make_room(symbol_group **arr, int32_t n, int32_t *cap) {
    if (n < *cap) return true;
    int64_t want = *cap == 0 ? 128 : (int64_t)*cap * 2;
    if (want > INT32_MAX) return false;
    symbol_group *grown = (symbol_group *)realloc(*arr, (size_t)want * sizeof **arr);
    if (!grown) return false;
    *arr = grown;
    *cap = (int32_t)want;
    return true;
}

// One comparison per prefix and a linear search of the groups: the plain
// statement of the tally that tally() must agree with exactly.
int32_t tally_reference(const symtab *syms, const component_match *matches, int32_t n_matches,
                        symbol_group **groups, uint64_t *unattributed) {
    *groups = nullptr;
    *unattributed = 0;
    if (!syms || !syms->names || syms->count == 0) return 0;
    if (!matches) n_matches = 0;
    symbol_group *arr = nullptr;
    int32_t n = 0, cap = 0;
    for (uint64_t i = 0; i < syms->count; i++) {
        const char *s = syms->names[i];
        if (s[0] == '_' && s[1] == '_') continue;
        if (is_toolchain(s) || is_attributed(s, matches, n_matches)) continue;
        (*unattributed)++;
        size_t klen = key_length(s);
        if (klen == 0) continue;
        int32_t g = 0;
        while (g < n && !(strncmp(arr[g].name, s, klen) == 0 && arr[g].name[klen] == '\0')) g++;
        if (g < n) {
            arr[g].count++;
            continue;
        }
        if (!make_room(&arr, n, &cap)) {
            free(arr);
            return 0;
        }
        memset(&arr[n], 0, sizeof arr[n]);
        memcpy(arr[n].name, s, klen);
        arr[n].count = 1;
        n++;
    }
    *groups = arr;
    return n;
}

static bool key_equals(const symbol_group *g, const char *s, size_t len) {
    return memcmp(g->name, s, len) == 0 && g->name[len] == '\0';
}

// Open-addressing index from group key to position in the group array,
// with 32 bits of each key's hash beside it so that a probe past another
// key does not read that group. When it cannot grow, the tally goes on with
// a plain search of the array, which finds the same groups.
struct key_table {
    struct entry {
        int32_t index;  // group index + 1, 0 when empty
        uint32_t hash;
    };
    entry *slots = nullptr;
    uint32_t mask = 0;
    bool failed = false;
    key_table() = default;
    key_table(const key_table &) = delete;
    key_table &operator=(const key_table &) = delete;
    ~key_table() { free(slots); }

    int32_t find(const symbol_group *arr, int32_t n, const char *s, size_t len) const {
        if (!slots) {
            for (int32_t g = 0; g < n; g++)
                if (key_equals(&arr[g], s, len)) return g;
            return -1;
        }
        const uint32_t h = (uint32_t)key_hash(s, len);
        for (uint32_t i = h & mask;; i = (i + 1) & mask) {
            KESTRUM_WORK(1);
            if (slots[i].index == 0) return -1;
            if (slots[i].hash == h && key_equals(&arr[slots[i].index - 1], s, len)) return slots[i].index - 1;
        }
    }
    void put(uint32_t h, int32_t index) {
        for (uint32_t i = h & mask;; i = (i + 1) & mask) {
            KESTRUM_WORK(1);
            if (slots[i].index == 0) {
                slots[i] = entry{index + 1, h};
                return;
            }
        }
    }
    // Called after group n - 1 was appended.
    void added(const symbol_group *arr, int32_t n) {
        if (failed) return;
        const symbol_group *g = &arr[n - 1];
        const uint32_t h = (uint32_t)key_hash(g->name, strlen(g->name));
        if (slots && (uint64_t)n * 2 <= (uint64_t)mask + 1) {
            put(h, n - 1);
            return;
        }
        uint64_t size = slots ? ((uint64_t)mask + 1) * 2 : 256;
        entry *grown = size <= (1ull << 31) ? (entry *)calloc((size_t)size, sizeof *grown) : nullptr;
        entry *old = slots;
        const uint64_t old_size = slots ? (uint64_t)mask + 1 : 0;
        slots = grown;
        if (!grown) {
            free(old);
            failed = true;
            return;
        }
        mask = (uint32_t)(size - 1);
        for (uint64_t i = 0; i < old_size; i++)
            if (old[i].index) put(old[i].hash, old[i].index - 1);
        free(old);
        put(h, n - 1);
    }
};

// The index of every prefix that keeps a name out of the count: the
// toolchain list, and the namespaces and signature patterns of the matches.
static void build_claims(prefix_index *ix, const component_match *matches, int32_t n_matches) {
    std::vector<const char *> prefixes(TOOLCHAIN, TOOLCHAIN + 72);
    for (int32_t m = 0; m < n_matches; m++) {
        const fingerprint_rule *rule = matches[m].rule;
        if (!rule) continue;
        for (int32_t i = 0; i < rule->n_namespaces; i++) prefixes.push_back(rule->namespaces[i]);
        for (int32_t i = 0; i < rule->n_sigs; i++) prefixes.push_back(rule->sigs[i].pattern);
    }
    std::vector<int32_t> ids(prefixes.size(), 0);
    prefix_build(ix, prefixes.data(), ids.data(), prefixes.size());
}

// Whether s begins with any text of the index.
static bool claimed(const prefix_index *ix, const char *s) {
    int32_t node = 0;
    for (size_t d = 0;; d++) {
        if (ix->nodes[(size_t)node].count > 0) return true;
        if (s[d] == '\0') return false;
        node = prefix_step(ix, node, (uint8_t)s[d]);
        if (node < 0) return false;
    }
}

// The same tally with the prefix tests done by one walk of a trie over the
// toolchain list and the matched rules' prefixes, and the group search by a
// hash table.
int32_t tally(const symtab *syms, const component_match *matches, int32_t n_matches,
              symbol_group **groups, uint64_t *unattributed) {
    *groups = nullptr;
    *unattributed = 0;
    if (!syms || !syms->names || syms->count == 0) return 0;
    if (!matches) n_matches = 0;

    prefix_index ix;
    build_claims(&ix, matches, n_matches);

    symbol_group *arr = nullptr;
    int32_t n = 0, cap = 0;
    key_table keys;
    for (uint64_t i = 0; i < syms->count; i++) {
        if (i + 16 < syms->count) prefetch_name(syms->names[i + 16]);
        const char *s = syms->names[i];
        if (s[0] == '_' && s[1] == '_') continue;
        if (claimed(&ix, s)) continue;
        (*unattributed)++;
        size_t klen = key_length(s);
        if (klen == 0) continue;
        int32_t g = keys.find(arr, n, s, klen);
        if (g >= 0) {
            arr[g].count++;
            continue;
        }
        if (!make_room(&arr, n, &cap)) {
            free(arr);
            return 0;
        }
        memset(&arr[n], 0, sizeof arr[n]);
        memcpy(arr[n].name, s, klen);
        arr[n].count = 1;
        n++;
        keys.added(arr, n);
    }
    *groups = arr;
    return n;
}

// A group while its bucket is counted: where a name with its key is (as
// the bucket's entries say), how many names have it and the bits of its
// key's hash that the entries keep.
struct group_slot {
    uint32_t first;
    uint32_t count;  // 0 when the slot is empty
    uint32_t hash;
};

// Where the groups' names are.
struct group_names {
    const key_buckets *kb;
    const char *const *names;
    const char *of(uint32_t ref) const { return key_buckets_name(kb, names, ref); }
};

// by_count_desc on compact groups. Keys in byte order, the shorter first
// where one begins the other, is the order of their bytes up to the first
// that differs: no key begins another (see same_key), so two keys that
// agree up to the end of one are the same.
struct group_before {
    group_names at;
    bool operator()(const group_slot &a, const group_slot &b) const {
        if (a.count != b.count) return a.count > b.count;
        const unsigned char *ka = (const unsigned char *)at.of(a.first), *kb = (const unsigned char *)at.of(b.first);
        for (size_t i = 0;; i++) {
            if (ka[i] != kb[i]) return ka[i] < kb[i];
            if (i >= 2 && ka[i] == '_') return false;
        }
    }
};

// The at most max largest groups of two or more names, kept while the
// groups are read one by one: a heap whose top is the weakest kept, so that
// a group is compared by name only when its count ties that one. Selecting
// from a copy of every group cost an image whose every name is its own
// group a second table as large as the first, and a walk of its names.
struct top_groups {
    group_names at;
    symbol_group *dest;
    int32_t max;
    std::vector<group_slot> heap;
    top_groups(group_names a, symbol_group *d, int32_t m) : at(a), dest(d), max(d && m > 0 ? m : 0) {
        heap.reserve((size_t)max);
    }
    void offer(const group_slot &g) {
        if (g.count < 2 || max == 0) return;
        const group_before before{at};
        if (heap.size() < (size_t)max) {
            heap.push_back(g);
            std::push_heap(heap.begin(), heap.end(), before);
        } else if (g.count >= heap.front().count && before(g, heap.front())) {
            std::pop_heap(heap.begin(), heap.end(), before);
            heap.back() = g;
            std::push_heap(heap.begin(), heap.end(), before);
        }
    }
    int32_t finish() {
        std::sort_heap(heap.begin(), heap.end(), group_before{at});
        for (size_t i = 0; i < heap.size(); i++) {
            const char *s = at.of(heap[i].first);
            memset(&dest[i], 0, sizeof dest[i]);
            memcpy(dest[i].name, s, key_length(s));
            dest[i].count = heap[i].count > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)heap[i].count;
        }
        return (int32_t)heap.size();
    }
};

// Whether names a and b have the same group key (both have one). Same
// first bytes up to a's key means the same key: a key has no "_" between
// index 2 and its end, so no key begins another.
static bool same_key(const char *a, const char *b) {
    return a == b || key_bytes_equal(a, b, key_length(a));
}

// The open-addressing table of one bucket's keys, emptied for each bucket
// and doubled (from 256 slots) before one more key would fill it beyond
// three quarters: its size follows the keys of the largest bucket, not its
// names. A probe past another key, and the growth, read no name.
struct bucket_table {
    group_slot *slots = nullptr;
    uint32_t cap = 0, used = 0;
    uint64_t compared = 0;  // names read to tell keys apart
    bucket_table() = default;
    bucket_table(const bucket_table &) = delete;
    bucket_table &operator=(const bucket_table &) = delete;
    ~bucket_table() { free(slots); }

    static void place(group_slot *to, uint32_t cap, const group_slot &g) {
        for (uint32_t i = g.hash & (cap - 1);; i = (i + 1) & (cap - 1)) {
            KESTRUM_WORK(1);
            if (to[i].count == 0) {
                to[i] = g;
                return;
            }
        }
    }
    // False when the table cannot grow. keys: how many to make room for
    // (more than one when the count of keys is known ahead).
    bool room(uint32_t keys = 1) {
        if ((uint64_t)(used + keys) * 4 <= (uint64_t)cap * 3) return true;
        uint64_t want = cap ? (uint64_t)cap * 2 : 256;
        while ((uint64_t)(used + keys) * 4 > want * 3) want *= 2;
        group_slot *grown = want <= UINT32_MAX ? (group_slot *)calloc((size_t)want, sizeof *grown) : nullptr;
        if (!grown) return false;
        for (uint32_t i = 0; i < cap; i++)
            if (slots[i].count) place(grown, (uint32_t)want, slots[i]);
        free(slots);
        slots = grown;
        cap = (uint32_t)want;
        return true;
    }
    // Counts n names of entry e. False when the table cannot grow.
    bool add(const group_names &at, const key_entry &e, uint32_t n = 1) {
        if (cap) {
            for (uint32_t i = e.hash & (cap - 1); slots[i].count; i = (i + 1) & (cap - 1)) {
                KESTRUM_WORK(1);
                if (slots[i].hash != e.hash) continue;
                if (slots[i].first != e.ref) {
                    compared++;
                    if (!same_key(at.of(slots[i].first), at.of(e.ref))) continue;
                }
                slots[i].count += n;
                return true;
            }
        }
        if (!room()) return false;
        place(slots, cap, group_slot{e.ref, n, e.hash});
        used++;
        return true;
    }
};

// A place in a bucket's chain of entries.
struct chain_cursor {
    const key_buckets *kb;
    uint32_t b;
    const key_chunk *c;
    uint32_t i, n;
    chain_cursor(const key_buckets *k, uint32_t bucket) : kb(k), b(bucket), c(k->head ? k->head[bucket] : nullptr), i(0) {
        n = c ? key_buckets_used(kb, c, b) : 0;
    }
    key_entry entry() const { return key_buckets_entry(kb, c, i); }
    void next() {
        if (++i == n) {
            c = c->next;
            i = 0;
            if (c) {
                n = key_buckets_used(kb, c, b);
                // The chunks of a bucket lie apart: the next one is loaded
                // while this one is read.
                if (c->next)
                    for (size_t at = 0; at < sizeof *c; at += 64) prefetch_name((const char *)c->next + at);
            }
        }
    }
};

// A (key, class) pair the front table counted, with the bucket its key
// would have gone to.
struct front_pair {
    uint32_t bucket;
    uint32_t count;
    key_entry e;
};

// Counts the groups of the names kept in kb, of the classes left marks
// (every name when left is null), bucket by bucket, the front table's
// pairs of each bucket with its entries: *all_groups receives their number,
// dest the largest max of two or more names. -1 when memory ran out.
static int32_t count_groups(const symtab *syms, const key_buckets *kb, const uint8_t *left, symbol_group *dest,
                            int32_t max, uint64_t *all_groups) {
    const group_names at{kb, syms->names};
    top_groups top(at, dest, max);
    bucket_table t;
    uint64_t n_groups = 0;
    std::vector<front_pair> front;
    try {
        front.reserve(kb->front_used);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    for (uint32_t i = 0; i < kb->front_cap; i++) {
        const key_front_slot &sl = kb->front[i];
        if (sl.count == 0 || (left && !left[sl.cls])) continue;
        const key_entry e{key_buckets_ref(kb, sl.name, sl.pos), sl.cls, key_kept_hash(kb, sl.hash)};
        front.push_back(front_pair{(uint32_t)(sl.hash >> 32) & kb->mask, sl.count, e});
    }
    if (kb->spilled)
        std::sort(front.begin(), front.end(),
                  [](const front_pair &a, const front_pair &b) { return a.bucket < b.bucket; });
    size_t next_front = 0;
    // Without buckets every pair's key is new or a key of another class:
    // the table is sized for them all at once, not doubled on the way.
    if (!kb->spilled && !t.room((uint32_t)front.size())) return -1;
    // Without buckets, the front table's pairs are one bucket's.
    const uint64_t n_buckets = kb->spilled ? (uint64_t)kb->mask + 1 : 1;
    // The names of a bucket lie far apart. Where the last bucket had to read
    // many of its names (keys of several names each, as in most images),
    // each name is loaded AHEAD entries before it is counted (its list
    // entry first, when the entries hold positions); where it read few
    // (names of their own, or the same name again), none is.
    enum { AHEAD = 16 };
    bool load = true;
    const bool listed = kb->base == 0;
    for (uint64_t b = 0; b < n_buckets; b++) {
        uint64_t seen = 0;
        const uint64_t compared = t.compared;
        for (; next_front < front.size() && front[next_front].bucket == b; next_front++) {
            seen++;
            if (!t.add(at, front[next_front].e, front[next_front].count)) return -1;
        }
        chain_cursor ahead(kb, (uint32_t)b), near(kb, (uint32_t)b), cur(kb, (uint32_t)b);
        if (cur.c && cur.c->next)
            for (size_t a = 0; a < sizeof *cur.c; a += 64) prefetch_name((const char *)cur.c->next + a);
        if (load) {
            for (int k = 0; k < AHEAD && ahead.c; k++, ahead.next()) {
                const uint32_t ref = ahead.entry().ref;
                prefetch_name(listed ? (const char *)&syms->names[ref] : at.of(ref));
                if (listed && k >= AHEAD / 2) {
                    prefetch_name(at.of(near.entry().ref));
                    near.next();
                }
            }
        }
        for (; cur.c; cur.next()) {
            if (load && ahead.c) {
                const uint32_t ref = ahead.entry().ref;
                prefetch_name(listed ? (const char *)&syms->names[ref] : at.of(ref));
                ahead.next();
                if (listed) {
                    prefetch_name(at.of(near.entry().ref));
                    near.next();
                }
            }
            const key_entry e = cur.entry();
            if (left && !left[e.cls]) continue;
            seen++;
            if (!t.add(at, e)) return -1;
        }
        load = (t.compared - compared) * 8 > seen;
        n_groups += t.used;
        // Every group is offered and its slot emptied for the next bucket;
        // the names of those that may tie the weakest kept one are loaded
        // ahead.
        for (uint32_t i = 0; i < t.cap && t.used; i++) {
            if (i + 8 < t.cap && t.slots[i + 8].count >= 2) {
                if (listed) prefetch_name((const char *)&syms->names[t.slots[i + 8].first]);
                else prefetch_name(at.of(t.slots[i + 8].first));
            }
            if (listed && i + 4 < t.cap && t.slots[i + 4].count >= 2) prefetch_name(at.of(t.slots[i + 4].first));
            if (t.slots[i].count) {
                top.offer(t.slots[i]);
                t.slots[i] = group_slot{0, 0, 0};
            }
        }
        KESTRUM_WORK(t.used ? t.cap / 16 : 0);
        t.used = 0;
    }
    if (all_groups) *all_groups = n_groups;
    return top.finish();
}

// Counts the unattributed names and, when dest is not null, writes the
// largest groups of two or more names to it as coverage_families does.
static int32_t families(const symtab *syms, const component_match *matches, int32_t n_matches,
                        symbol_group *dest, int32_t max, uint64_t *unattributed, uint64_t *all_groups) {
    *unattributed = 0;
    if (!syms || !syms->names || syms->count == 0) return 0;
    if (!matches) n_matches = 0;
    prefix_index ix;
    build_claims(&ix, matches, n_matches);
    struct owned_buckets {
        key_buckets kb = {};
        ~owned_buckets() { key_buckets_free(&kb); }
    } held;
    key_buckets &kb = held.kb;
    if (dest && !key_buckets_init(&kb, syms->names, syms->count, false)) return 0;  // no groups, as when the tally cannot grow
    const hash_key &key = process_hash_key(HASH_GROUPS);  // key_hash's, fetched once
    for (uint64_t i = 0; i < syms->count; i++) {
        if (i + 16 < syms->count) prefetch_name(syms->names[i + 16]);
        const char *s = syms->names[i];
        if (s[0] == '_' && s[1] == '_') continue;
        if (claimed(&ix, s)) continue;
        (*unattributed)++;
        if (!dest) continue;
        size_t klen = key_length(s);
        if (klen == 0) continue;
        if (!key_buckets_add(&kb, keyed_hash(key, s, klen), s, klen, (uint32_t)i, 0)) return 0;
    }
    if (!dest) return 0;
    const int32_t n = count_groups(syms, &kb, nullptr, dest, max, all_groups);
    return n < 0 ? 0 : n;
}

int32_t coverage_families_claims(const symtab *syms, const symbol_claims *claims, const component_match *matches,
                                 int32_t n_matches, symbol_group *dest, int32_t max, uint64_t *unattributed,
                                 uint64_t *all_groups) {
    if (!matches) n_matches = 0;
    // The classes that no matched rule claims; a match of another table
    // than the claims were noted for sends the tally down its own walk.
    std::vector<uint8_t> left;
    bool usable = syms && syms->names && claims && claims->valid && claims->count == syms->count &&
                  !(dest && claims->groups_failed) && claims_unclaimed(*claims, matches, n_matches, &left);
    if (!usable) return coverage_families(syms, matches, n_matches, dest, max, unattributed, all_groups);

    uint64_t count = 0;
    for (size_t c = 0; c < left.size(); c++)
        if (left[c]) count += claims->in_class[c];
    if (unattributed) *unattributed = count;
    if (all_groups) *all_groups = 0;
    if (!dest || count == 0) return 0;
    const int32_t n = count_groups(syms, &claims->groups, left.data(), dest, max, all_groups);
    if (n < 0) return coverage_families(syms, matches, n_matches, dest, max, unattributed, all_groups);
    return n;
}

int32_t coverage_families(const symtab *syms, const component_match *matches, int32_t n_matches,
                          symbol_group *dest, int32_t max, uint64_t *unattributed, uint64_t *all_groups) {
    uint64_t count = 0;
    int32_t n;
    if (all_groups) *all_groups = 0;
    if (syms && syms->count > UINT32_MAX && dest) {
        symbol_group *groups = nullptr;
        int32_t total = tally_reference(syms, matches, n_matches, &groups, &count);
        free(groups);
        if (all_groups) *all_groups = (uint64_t)total;
        n = coverage_families_reference(syms, matches, n_matches, dest, max, &count);
    } else {
        n = families(syms, matches, n_matches, dest, max, &count, all_groups);
    }
    if (unattributed) *unattributed = count;
    return n;
}

int32_t coverage_families_without(const symbol_group *base, int32_t n_base, bool base_complete,
                                  uint64_t base_unattributed, const component_match *matches, int32_t n_matches,
                                  const char *const *removed, size_t n_removed, symbol_group *dest, int32_t max,
                                  uint64_t *unattributed) {
    if (!matches) n_matches = 0;
    prefix_index ix;
    build_claims(&ix, matches, n_matches);
    // The removed names' keys and how many names each loses, each key
    // found by a binary search of the base's names.
    if (n_base < 0) n_base = 0;
    std::vector<int32_t> lost((size_t)n_base, 0), by_name((size_t)n_base);
    for (int32_t g = 0; g < n_base; g++) by_name[(size_t)g] = g;
    std::sort(by_name.begin(), by_name.end(),
              [base](int32_t a, int32_t b) { return strcmp(base[a].name, base[b].name) < 0; });
    uint64_t gone = 0;
    for (size_t i = 0; i < n_removed; i++) {
        const char *s = removed[i];
        KESTRUM_WORK(1);
        if (s[0] == '_' && s[1] == '_') continue;
        if (claimed(&ix, s)) continue;
        gone++;
        const size_t klen = key_length(s);
        if (klen == 0) continue;
        const std::string_view key(s, klen);
        auto at = std::lower_bound(by_name.begin(), by_name.end(), key,
                                   [base](int32_t g, std::string_view k) { return std::string_view(base[g].name) < k; });
        KESTRUM_WORK(8);
        if (at != by_name.end() && std::string_view(base[*at].name) == key) lost[(size_t)*at]++;
    }
    if (gone > base_unattributed) return -1;
    std::vector<symbol_group> kept;
    int32_t whole = 0;
    for (int32_t g = 0; g < n_base; g++) {
        whole += lost[(size_t)g] == 0;
        symbol_group k = base[g];
        k.count -= lost[(size_t)g];
        if (k.count >= 2) kept.push_back(k);
    }
    // A group beyond the base may now outrank one in it unless max groups
    // of the base kept every name.
    if (!base_complete && whole < max) return -1;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const symbol_group &a, const symbol_group &b) { return by_count_desc(&a, &b) < 0; });
    const int32_t n = (int32_t)std::min<size_t>(kept.size(), (size_t)std::max(max, 0));
    for (int32_t i = 0; i < n; i++) dest[i] = kept[(size_t)i];
    *unattributed = base_unattributed - gone;
    return n;
}

// Tally, sort, and copy the largest groups of two or more names.
int32_t coverage_families_reference(const symtab *syms, const component_match *matches, int32_t n_matches,
                                    symbol_group *dest, int32_t max, uint64_t *unattributed) {
    uint64_t count = 0;
    symbol_group *groups = nullptr;
    int32_t n = tally_reference(syms, matches, n_matches, &groups, &count);
    if (unattributed) *unattributed = count;
    if (n == 0) {
        free(groups);
        return 0;
    }
    qsort(groups, (size_t)n, sizeof *groups, by_count_desc);
    int32_t limit = n < max ? n : max;
    int32_t copied = 0;
    while (copied < limit && groups[copied].count >= 2) {
        dest[copied] = groups[copied];
        copied++;
    }
    free(groups);
    return copied;
}

uint64_t coverage_unattributed(const symtab *syms, const component_match *matches, int32_t n_matches) {
    uint64_t count = 0;
    families(syms, matches, n_matches, nullptr, 0, &count, nullptr);
    return count;
}

int by_count_desc(const void *a, const void *b) {
    const symbol_group *x = (const symbol_group *)a;
    const symbol_group *y = (const symbol_group *)b;
    if (x->count != y->count) return x->count > y->count ? -1 : 1;
    return strcmp(x->name, y->name);
}
