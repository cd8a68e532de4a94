#include "report/path_map.h"

#include <cstring>

int path_map_valid(const char *map) {
    const char *eq = strchr(map, '=');
    return eq != nullptr && eq != map;
}

int path_map_apply(char *path, size_t cap, const char *const *maps, int32_t n_maps) {
    if (cap == 0) return 0;
    for (int32_t i = n_maps - 1; i >= 0; i--) {
        const char *m = maps[i];
        if (!path_map_valid(m)) continue;
        size_t old_len = (size_t)(strchr(m, '=') - m);
        if (strncmp(path, m, old_len) != 0) continue;
        const char *repl = m + old_len + 1;
        size_t repl_len = strlen(repl);
        size_t rest_len = strlen(path + old_len);
        // Built aside: NEW may be longer than OLD and the rest moves.
        char out[4096];
        size_t n = 0;
        for (size_t k = 0; k < repl_len && n + 1 < sizeof out; k++) out[n++] = repl[k];
        for (size_t k = 0; k < rest_len && n + 1 < sizeof out; k++) out[n++] = path[old_len + k];
        if (n > cap - 1) n = cap - 1;
        memcpy(path, out, n);
        path[n] = '\0';
        return 1;
    }
    return 0;
}

int path_map_from_library_folder(char *path, const char *const *hints, int32_t n_hints) {
    const char *first = nullptr;
    for (int32_t i = 0; i < n_hints; i++) {
        if (hints[i] == nullptr || hints[i][0] == '\0') continue;
        const char *at = strstr(path, hints[i]);
        if (at != nullptr && (first == nullptr || at < first)) first = at;
    }
    if (first == nullptr) return 0;
    const char *start = first;
    while (start > path && start[-1] != '/' && start[-1] != '\\') start--;
    if (start == path) return 0;
    memmove(path, start, strlen(start) + 1);
    return 1;
}
