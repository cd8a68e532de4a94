// Evidence paths without the build machine: the folders of the machine an
// image was built on (user names, checkout locations) are replaced before
// any report leaves the company.
#pragma once
#include <cstddef>
#include <cstdint>

// Replaces a leading OLD of path by NEW for the first map "OLD=NEW" of maps,
// taken from the last, whose OLD begins path (as a compiler's
// -ffile-prefix-map does; a later map wins). The result is cut to cap - 1
// bytes. Returns 1 when a map applied, 0 otherwise (path unchanged). A map
// without '=' or with an empty OLD applies to nothing.
int path_map_apply(char *path, size_t cap, const char *const *maps, int32_t n_maps);

// Keeps the part of path from the folder whose name holds one of the version
// hints on ("/home/u/src/zlib-1.2.13/deflate.c" with hint "zlib-" gives
// "zlib-1.2.13/deflate.c"). The folder starts after the last '/' or '\\'
// before the first hint found. Returns 1 when path changed.
int path_map_from_library_folder(char *path, const char *const *hints, int32_t n_hints);

// Checks a map's form for the command line: 1 when it has an '=' after a
// non-empty OLD.
int path_map_valid(const char *map);
