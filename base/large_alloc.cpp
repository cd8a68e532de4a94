/*
 * Rounds a large request up to whole 2 MiB blocks on a 2 MiB boundary and advises huge pages; a
 * small request, or a failed aligned one, goes to malloc.
 */
#include "base/large_alloc.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void *large_alloc(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t huge = (size_t)2 << 20;
    if (bytes >= LARGE_ALLOC_HUGE_FROM && bytes <= SIZE_MAX - huge) {
        const size_t whole = (bytes + huge - 1) & ~(huge - 1);
        void *p = nullptr;
        if (posix_memalign(&p, huge, whole) == 0) {
            const size_t tail = bytes % huge;
            // Example: 4 MiB + 16 KiB rounds to 6 MiB, and its 16 KiB tail leaves only the first 4
            // MiB advised.
            madvise(p, tail != 0 && tail <= huge / 32 ? whole - huge : whole, MADV_HUGEPAGE);
            return p;
        }
    }
#endif
    return malloc(bytes ? bytes : 1);
}
