// Symbols that neither the toolchain nor an identified component claims,
// counted and grouped by their leading name part so that a library the
// database does not cover shows up as a large group of like names.
#include "identify/coverage.h"

#include <cstdlib>
#include <cstring>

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

// Length of the group key of s (up to and including its first "_" at index
// 2 to 23), or 0 when s joins no group.
static size_t key_length(const char *s) {
    if (strlen(s) < 4) return 0;
    for (size_t i = 2; i <= 23 && s[i]; i++)
        if (s[i] == '_') return i + 1;
    return 0;
}

int32_t tally(const symtab *syms, const component_match *matches, int32_t n_matches,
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
        if (n == cap) {
            int64_t want = cap == 0 ? 128 : (int64_t)cap * 2;
            symbol_group *grown =
                want <= INT32_MAX ? (symbol_group *)realloc(arr, (size_t)want * sizeof *arr) : nullptr;
            if (!grown) {
                free(arr);
                return 0;
            }
            arr = grown;
            cap = (int32_t)want;
        }
        memset(&arr[n], 0, sizeof arr[n]);
        memcpy(arr[n].name, s, klen);
        arr[n].count = 1;
        n++;
    }
    *groups = arr;
    return n;
}

int32_t coverage_families(const symtab *syms, const component_match *matches, int32_t n_matches,
                          symbol_group *dest, int32_t max, uint64_t *unattributed) {
    uint64_t count = 0;
    symbol_group *groups = nullptr;
    int32_t n = tally(syms, matches, n_matches, &groups, &count);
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
    symbol_group *groups = nullptr;
    tally(syms, matches, n_matches, &groups, &count);
    free(groups);
    return count;
}

int by_count_desc(const void *a, const void *b) {
    const symbol_group *x = (const symbol_group *)a;
    const symbol_group *y = (const symbol_group *)b;
    if (x->count != y->count) return x->count > y->count ? -1 : 1;
    return strcmp(x->name, y->name);
}
