// Blocks for buffers and structures that can grow to many megabytes (the
// image of a file, the symbol list, the entries an image of distinct names
// fills). Each 4 KiB page of fresh memory costs a fault when first
// written, and on a virtual machine a fault costs more than the work done
// with the page (hashing it, filling it); a block on transparent huge
// pages takes 512 times fewer. The block is an ordinary heap block for
// free() and realloc().
#pragma once
#include <cstddef>

// From this size on a block starts on a 2 MiB boundary and spans whole
// 2 MiB blocks advised for huge pages; a smaller one comes from malloc,
// where a huge page would mostly hold nothing.
#define LARGE_ALLOC_HUGE_FROM ((size_t)1 << 20)

// bytes (at least one), not cleared by this call (the system clears fresh
// pages as they are first touched). A last 2 MiB block that holds no more
// than 64 KiB of the request stays on small pages, so that an image of a
// whole number of MiB and its sentinel byte does not cost 2 MiB more.
// Returns null only when memory holds neither the aligned block nor a
// plain one of the size asked: the huge-page advice is a hint, and its
// failure, or that of the alignment, changes nothing else.
void *large_alloc(size_t bytes);
