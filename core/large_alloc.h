// Blocks for structures that can grow to many megabytes (the entries an
// image of distinct names fills). Each 4 KiB page of fresh memory costs a
// fault when first written, and on a virtual machine a fault costs more than
// the work the structure does with the page; a block on transparent huge
// pages takes 512 times fewer. The block is an ordinary heap block for
// free().
#pragma once
#include <cstddef>

// bytes, not cleared by this call (the system clears fresh pages as they
// are first touched), or null when that is more than memory holds.
void *large_alloc(size_t bytes);
