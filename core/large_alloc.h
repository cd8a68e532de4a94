// Zeroed blocks for tables that can grow to many megabytes (the group
// tables an image of distinct names fills). Each 4 KiB page of fresh memory
// costs a fault when first written, and on a virtual machine a fault costs
// more than the work the table does with the page; a block on transparent
// huge pages takes 512 times fewer. The block is an ordinary heap block for
// free().
#pragma once
#include <cstddef>

// n * size zeroed bytes, or null when that is more than memory holds.
void *large_calloc(size_t n, size_t size);
