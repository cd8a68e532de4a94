// Symbols that neither the toolchain nor an identified component claims,
// counted and grouped by their leading name part so that a library the
// database does not cover shows up as a large group of like names.
#include "identify/coverage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "identify/group_table.h"
#include "identify/prefix_index.h"

const char *const TOOLCHAIN[72] = {
    // compiler support routines
    "__aeabi", "__gnu_", "__udiv", "__divs", "__divd", "__muld", "__adds", "__subd", "__fixs",
    "__floats", "__floatd", "__cmp", "__eq", "__ne", "__lt", "__le", "__gt", "__ge", "__unord",
    "__truncd", "__extend", "__clz", "__ctz", "__popcount", "__paritysi", "__bswap",
    // standard-library internals
    "_impure", "_global_impure", "__sf", "__sglue", "__malloc", "__env", "_ctype_", "__ctype",
    "__locale", "__wctype",
    // start-up and linker-script symbols
    "_init", "_fini", "__init", "__fini", "__libc", "__preinit", "__data_start", "__bss", "__end",
    "_edata", "_etext", "_sdata", "_sbss", "_ebss", "_estack", "_sidata", "__stack", "__heap",
    // Cortex-M exception handlers
    "Reset_Handler", "Default_Handler", "NMI_Handler", "HardFault_Handler", "MemManage_Handler",
    "BusFault_Handler", "UsageFault_Handler", "DebugMon_Handler", "SVC_Handler", "PendSV_Handler",
    "SysTick_Handler",
    // program entry and the library names around it
    "main", "__errno", "errno", "environ", "atexit", "exit", "abort",
};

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

// by_count_desc on compact groups.
struct group_before {
    const char *const *names;
    bool operator()(const group_slot &a, const group_slot &b) const {
        if (a.count != b.count) return a.count > b.count;
        const char *ka = names[a.first], *kb = names[b.first];
        size_t la = key_length(ka), lb = key_length(kb);
        int c = memcmp(ka, kb, la < lb ? la : lb);
        return c != 0 ? c < 0 : la < lb;
    }
};

// The at most max largest groups of two or more names, kept while the
// groups are read one by one: a heap whose top is the weakest kept, so that
// a group is compared by name only when its count ties that one. Selecting
// from a copy of every group cost an image whose every name is its own
// group a second table as large as the first, and a walk of its names.
struct top_groups {
    const symtab *syms;
    symbol_group *dest;
    int32_t max;
    std::vector<group_slot> heap;
    top_groups(const symtab *s, symbol_group *d, int32_t m) : syms(s), dest(d), max(d && m > 0 ? m : 0) {
        heap.reserve((size_t)max);
    }
    void offer(const group_slot &g) {
        if (g.count < 2 || max == 0) return;
        const group_before before{syms->names};
        if (heap.size() < (size_t)max) {
            heap.push_back(g);
            std::push_heap(heap.begin(), heap.end(), before);
        } else if (before(g, heap.front())) {
            std::pop_heap(heap.begin(), heap.end(), before);
            heap.back() = g;
            std::push_heap(heap.begin(), heap.end(), before);
        }
    }
    int32_t finish() {
        std::sort_heap(heap.begin(), heap.end(), group_before{syms->names});
        for (size_t i = 0; i < heap.size(); i++) {
            const char *s = syms->names[heap[i].first];
            memset(&dest[i], 0, sizeof dest[i]);
            memcpy(dest[i].name, s, key_length(s));
            dest[i].count = heap[i].count;
        }
        return (int32_t)heap.size();
    }
};

// The largest groups of two or more names among the n groups at slots
// (empty slots allowed), at most max of them, into dest.
static int32_t largest_groups(const symtab *syms, const group_slot *slots, uint64_t n, symbol_group *dest,
                              int32_t max) {
    top_groups top(syms, dest, max);
    for (uint64_t i = 0; i < n; i++) top.offer(slots[i]);
    return top.finish();
}

struct owned_groups {
    group_table t = {nullptr, 0, 0};
    owned_groups() = default;
    owned_groups(const owned_groups &) = delete;
    owned_groups &operator=(const owned_groups &) = delete;
    ~owned_groups() { group_table_free(&t); }
};

// Counts the unattributed names and, when dest is not null, writes the
// largest groups of two or more names to it as coverage_families does.
static int32_t families(const symtab *syms, const component_match *matches, int32_t n_matches,
                        symbol_group *dest, int32_t max, uint64_t *unattributed, uint64_t *all_groups) {
    *unattributed = 0;
    if (!syms || !syms->names || syms->count == 0) return 0;
    if (!matches) n_matches = 0;
    prefix_index ix;
    build_claims(&ix, matches, n_matches);
    owned_groups table;
    for (uint64_t i = 0; i < syms->count; i++) {
        if (i + 16 < syms->count) prefetch_name(syms->names[i + 16]);
        const char *s = syms->names[i];
        if (s[0] == '_' && s[1] == '_') continue;
        if (claimed(&ix, s)) continue;
        (*unattributed)++;
        if (!dest) continue;
        size_t klen = key_length(s);
        if (klen == 0) continue;
        if (!group_add(&table.t, syms->names, (uint32_t)i, klen)) return 0;  // no groups, as when the tally cannot grow
    }
    if (all_groups) *all_groups = table.t.used;
    return largest_groups(syms, table.t.slots, table.t.cap, dest, max);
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
    size_t n_left = 0;
    for (size_t c = 0; c < left.size(); c++) {
        if (!left[c]) continue;
        count += claims->in_class[c];
        n_left++;
    }
    if (unattributed) *unattributed = count;
    if (all_groups) *all_groups = 0;
    if (!dest || count == 0) return 0;
    // Each left slot is one class of a group. The classes of one key share
    // its run of slots (class_hash), so the first of them in the run from
    // the home slot on stands for the group and adds the counts of the
    // others after it; the walks stay within runs, which the keyed hash
    // keeps short. With one class left each slot is a group.
    const class_table *g = &claims->groups;
    const uint64_t mask = g->cap - 1;
    auto same_group = [&](uint64_t a, const class_slot &b) {
        const class_slot &x = g->slots[a];
        if (x.hash != b.hash || !left[x.cls]) return false;
        KESTRUM_WORK(1);
        return key_bytes_equal(syms->names[x.first], syms->names[b.first], key_length(syms->names[b.first]));
    };
    top_groups top(syms, dest, max);
    uint64_t n_groups = 0;
    for (uint64_t i = 0; i < g->cap; i++) {
        // A group of two or more names may tie the weakest kept one and be
        // compared by name: its name is loaded ahead, in two steps (the
        // list entry, then the name), as the slots lie in no order of the
        // list.
        if (i + 16 < g->cap && g->slots[i + 16].count >= 2) prefetch_name((const char *)&syms->names[g->slots[i + 16].first]);
        if (i + 8 < g->cap && g->slots[i + 8].count >= 2) prefetch_name(syms->names[g->slots[i + 8].first]);
        const class_slot &sl = g->slots[i];
        if (sl.count == 0 || !left[sl.cls]) continue;
        int64_t total = sl.count;
        if (n_left > 1) {
            bool counted = false;
            for (uint64_t j = sl.hash & mask; j != i && !counted; j = (j + 1) & mask) {
                KESTRUM_WORK(1);
                counted = same_group(j, sl);
            }
            if (counted) continue;
            for (uint64_t j = (i + 1) & mask; g->slots[j].count; j = (j + 1) & mask) {
                KESTRUM_WORK(1);
                if (same_group(j, sl)) total += g->slots[j].count;
            }
        }
        n_groups++;
        top.offer(group_slot{sl.first, (int32_t)total, sl.hash});
    }
    if (all_groups) *all_groups = n_groups;
    return top.finish();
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
