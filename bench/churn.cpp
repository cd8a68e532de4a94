// The neighbour of a CI runner's parallel jobs, for bench/compare.sh -m:
//
//   kestrum_churn memory [MIB]   allocate MIB (default 1024) MiB, write every
//                                page, give it back to the system; forever
//   kestrum_churn busy           keep one core busy; forever
//
// Both run until they are killed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

int main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "busy") == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
    }
    if (argc < 2 || strcmp(argv[1], "memory") != 0) {
        fprintf(stderr, "usage: kestrum_churn memory [MIB] | busy\n");
        return 2;
    }
    const size_t mib = argc >= 3 ? (size_t)strtoul(argv[2], nullptr, 10) : 1024;
    const size_t bytes = mib << 20;
#if defined(_WIN32)
    for (;;) {
        char *p = (char *)malloc(bytes);
        if (!p) return 1;
        for (size_t i = 0; i < bytes; i += 4096) p[i] = (char)i;
        free(p);
    }
#else
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    for (;;) {
        // A mapping of its own, so that freeing it really returns the pages
        // (malloc could keep them for the next round).
        void *m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return 1;
        char *p = (char *)m;
        for (size_t i = 0; i < bytes; i += page) p[i] = (char)i;
        munmap(m, bytes);
    }
#endif
}
