// Allocations that fail on purpose: this test program replaces the global
// operator new, and a test arms it to fail one allocation of the calling
// thread, counted from the arming. Unarmed it only counts.
#pragma once
#include <cstdint>

namespace alloc_fault {

// The n-th allocation of this thread from now on (1 the next one) fails:
// operator new throws std::bad_alloc, the nothrow form returns null. 0 fails
// none.
void arm(uint64_t n);
// Stops failing; returns how many allocations this thread made since arm.
uint64_t disarm();
// Whether the armed allocation has failed.
bool fired();

}  // namespace alloc_fault
