#include "alloc_fault.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that the scan's second thread neither fails nor moves the
// count of the thread under test.
thread_local uint64_t t_count = 0;
thread_local uint64_t t_fail_at = 0;
thread_local bool t_fired = false;

bool fail_this_one() {
    ++t_count;
    if (t_fail_at == 0 || t_count != t_fail_at) return false;
    t_fired = true;
    return true;
}

void *allocate(std::size_t n) {
    if (fail_this_one()) return nullptr;
    return malloc(n ? n : 1);
}

}  // namespace

namespace alloc_fault {

void arm(uint64_t n) {
    t_count = 0;
    t_fail_at = n;
    t_fired = false;
}

uint64_t disarm() {
    t_fail_at = 0;
    return t_count;
}

bool fired() { return t_fired; }

}  // namespace alloc_fault

void *operator new(std::size_t n) {
    void *p = allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, std::size_t) noexcept { free(p); }
void operator delete[](void *p, std::size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
