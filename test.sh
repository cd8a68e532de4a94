#!/usr/bin/env bash
# Installs what is missing, builds kestrum, and runs every test: the plain
# build, the same suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# the Windows cross-build, and a bounded run of each fuzz target.
#
#   ./test.sh                 everything
#   KESTRUM_FUZZ_SECONDS=N    seconds per fuzz target (default 60; 0 skips)
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
jobs=${KESTRUM_JOBS:-$(nproc)}

./scripts/install-deps.sh
# A comma-decimal locale, so the tests can show numbers keep their full stop.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "note: de_DE.UTF-8 locale unavailable; that test will skip"
fi

step() { printf '\n=== %s ===\n' "$*"; }

step "plain build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

step "sanitizer build and tests (ASan + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUM_SANITIZE=ON >/dev/null
ninja -C build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs" -LE gui)

step "Windows build (mingw-w64)"
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKESTRUM_TESTS=OFF >/dev/null
ninja -C build-win -j "$jobs"
test -f build-win/app/kestrum.exe || test -f build-win/kestrum.exe || { echo "kestrum.exe was not built"; exit 1; }

fuzz_seconds=${KESTRUM_FUZZ_SECONDS:-60}
if [ -f fuzz/CMakeLists.txt ] && [ "$fuzz_seconds" != 0 ]; then
    step "fuzz targets, ${fuzz_seconds}s each"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRUM_FUZZ=ON -DKESTRUM_TESTS=OFF -DKESTRUM_GUI=OFF >/dev/null
    ninja -C build-fuzz -j "$jobs"
    ./fuzz/run-all.sh build-fuzz "$fuzz_seconds"
fi

step "all tests passed"
