// A count of the steps whose number an image could otherwise drive past its
// size (table probes, clone-mark tests, bytes fed to the version search),
// kept only in the fuzz build (KESTRUM_COUNT_WORK): the fuzz targets check
// it against the input's length, so that a return of any cost that grows
// faster than the input is a finding, not a slow run nobody notices.
#pragma once
#include <cstdint>

#ifdef KESTRUM_COUNT_WORK
inline uint64_t g_work_units = 0;
#define KESTRUM_WORK(n) (g_work_units += (uint64_t)(n))
#else
#define KESTRUM_WORK(n) ((void)0)
#endif
