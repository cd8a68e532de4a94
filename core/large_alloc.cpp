#include "core/large_alloc.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void *large_alloc(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // From 2 MiB on, in whole 2 MiB blocks; a smaller block stays on the
    // pages malloc gives, where a huge page would mostly hold nothing.
    const size_t huge = (size_t)2 << 20;
    if (bytes >= huge && bytes <= SIZE_MAX - huge) {
        const size_t whole = (bytes + huge - 1) & ~(huge - 1);
        void *p = nullptr;
        if (posix_memalign(&p, huge, whole) != 0) return nullptr;
        madvise(p, whole, MADV_HUGEPAGE);  // a hint: its failure changes nothing
        return p;
    }
#endif
    return malloc(bytes ? bytes : 1);
}
