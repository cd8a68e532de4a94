#include "core/large_alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void *large_calloc(size_t n, size_t size) {
    if (size != 0 && n > SIZE_MAX / size) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t bytes = n * size;
    // From 2 MiB on, in whole 2 MiB blocks; a smaller table stays on the
    // pages malloc gives, where a huge page would mostly hold nothing.
    const size_t huge = (size_t)2 << 20;
    if (bytes >= huge && bytes <= SIZE_MAX - huge) {
        const size_t whole = (bytes + huge - 1) & ~(huge - 1);
        void *p = nullptr;
        if (posix_memalign(&p, huge, whole) != 0) return nullptr;
        madvise(p, whole, MADV_HUGEPAGE);  // a hint: its failure changes nothing
        memset(p, 0, bytes);
        return p;
    }
#endif
    return calloc(n, size);
}
