/*
 * Collects what a writer prints in memory: open_memstream on POSIX, and on Windows a private
 * temporary file whose bytes close reads back into one malloc block. Calls go open, print to f,
 * close, then put; free releases the bytes either way.
 */
#include "core/memory_stream.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

bool memory_stream_open(memory_stream *m) {
    *m = memory_stream();
#ifdef _WIN32
    char dir[MAX_PATH + 1];
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "kes", 0, m->name) == 0) return false;
    m->f = fopen(m->name, "w+bTD");  // T: kept in the cache, D: removed when closed
    // GetTempFileNameA with 0 as its number creates the file, so a failed open removes it.
    if (!m->f) remove(m->name);
#else
    m->f = open_memstream(&m->data, &m->size);
#endif
    return m->f != nullptr;
}

bool memory_stream_close(memory_stream *m) {
    if (!m->f) return false;
    bool ok = fflush(m->f) == 0 && !ferror(m->f);
#ifdef _WIN32
    long end = ok ? ftell(m->f) : -1;
    // An empty stream (end 0) allocates nothing: data stays null and size ends at 0.
    if (end > 0) m->data = static_cast<char *>(malloc((size_t)end));
    if (end < 0 || (end > 0 && !m->data) || fseek(m->f, 0, SEEK_SET) != 0 ||
        fread(m->data, 1, (size_t)end, m->f) != (size_t)end)
        ok = false;
    m->size = ok ? (size_t)end : 0;
    fclose(m->f);
#else
    // open_memstream sets data and size only at fflush and fclose.
    if (fclose(m->f) != 0) ok = false;
#endif
    m->f = nullptr;
    // A failed close keeps no partial bytes, so put then writes nothing.
    if (!ok) {
        free(m->data);
        m->data = nullptr;
        m->size = 0;
    }
    return ok;
}

void memory_stream_free(memory_stream *m) {
    if (m->f) memory_stream_close(m);
    free(m->data);
    m->data = nullptr;
    m->size = 0;
}

void memory_stream_put(FILE *out, const void *doc) {
    const memory_stream *m = static_cast<const memory_stream *>(doc);
    if (m->size > 0) fwrite(m->data, 1, m->size, out);
}
