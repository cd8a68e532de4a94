#!/usr/bin/env bash
# Installs what is missing, builds kestrum, and runs every test: the plain
# build, the same suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# the Windows cross-build run under wine against the Linux build's output,
# and a bounded run of each fuzz target.
#
#   ./test.sh                 everything
#   KESTRUM_FUZZ_SECONDS=N    seconds per fuzz target (default 60; 0 skips)
#   CI=true                   a test skipped for a reason the user could fix
#                             (a missing tool, locale or display) fails the run
#
# Every build folder is configured with all of its options given, so a cache
# left by ./run.sh or by hand cannot change what is built. On Linux the run
# fails when the window was not built or one of its tests did not run.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
jobs=${KESTRUM_JOBS:-$(nproc)}
ci=false
case ${CI:-} in true | TRUE | True | 1 | yes) ci=true ;; esac

# Skips that say something about this machine rather than about what was
# installed: no user action makes them run, so they never fail the run.
machine_skip='no SHA extensions|made no .* clone of|mount namespace|tmpfs mount not permitted|make the mounts private|no /dev/full'

current="" current_start=$SECONDS
timings=()
totals_passed=0 totals_failed=0 totals_skipped=0
problems=()
end_step() {
    [ -n "$current" ] && timings+=("$(printf '%-44s %5ds' "$current" $((SECONDS - current_start)))")
    current=""
}
step() {
    end_step
    current=$*
    current_start=$SECONDS
    printf '\n=== %s ===\n' "$*"
}
times_table() {
    echo "time per step:"
    printf '  %s\n' "${timings[@]}"
    printf '  %-44s %5ds\n' "total" "$SECONDS"
}
on_exit() {
    local rc=$?
    [ $rc -eq 0 ] && return
    local failed=$current
    end_step
    printf '\n=== FAILED: %s (exit %d) ===\n' "${failed:-set-up}" "$rc"
    times_table
}
trap on_exit EXIT

# Runs ctest in a build folder, then counts what ran, failed and was skipped,
# with each skip's reason taken from the test's own output.
#   run_ctest NAME BUILD_DIR [CTEST ARGS...]
run_ctest() {
    local name=$1 dir=$2
    shift 2
    local out="$dir/ctest-output.txt" rc=0
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$out" || rc=$?
    # Kept aside: any later ctest call, even a listing, starts that log anew.
    cp "$dir/Testing/Temporary/LastTest.log" "$dir/ctest-log.txt" 2>/dev/null || : >"$dir/ctest-log.txt"
    local total failed skipped
    total=$(sed -n 's/.* tests\{0,1\} failed out of \([0-9]*\)$/\1/p' "$out" | tail -n 1)
    failed=$(sed -n 's/.* \([0-9]*\) tests\{0,1\} failed out of [0-9]*$/\1/p' "$out" | tail -n 1)
    if [ -z "$total" ]; then
        problems+=("$name: ctest printed no summary (exit $rc)")
        return
    fi
    # "The following tests did not run:" lists "  12 - Suite.Name (Skipped)".
    mapfile -t skipped < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Disabled\))$/\1/p' "$out")
    totals_passed=$((totals_passed + total - failed - ${#skipped[@]}))
    totals_failed=$((totals_failed + failed))
    totals_skipped=$((totals_skipped + ${#skipped[@]}))
    echo "$name: $((total - failed - ${#skipped[@]})) passed, $failed failed, ${#skipped[@]} skipped of $total"
    [ "$failed" -eq 0 ] && [ $rc -eq 0 ] || problems+=("$name: $failed of $total tests failed (ctest exit $rc)")
    local t reason gui_tests
    gui_tests=$(cd "$dir" && ctest -N -L gui | sed -n 's/^ *Test *#[0-9]*: //p')
    for t in "${skipped[@]}"; do
        reason=$(skip_reason "$dir/ctest-log.txt" "$t")
        echo "  skipped $t: ${reason:-no reason given}"
        if [[ $reason =~ $machine_skip ]]; then
            continue
        elif [ "$(uname -s)" = Linux ] && grep -Fxq -- "$t" <<<"$gui_tests"; then
            problems+=("$name: the window test $t did not run: ${reason:-no reason given}")
        elif $ci; then
            problems+=("$name: $t was skipped for a reason that can be fixed (CI=true): ${reason:-no reason given}")
        fi
    done
}

# The last meaningful line of a skipped test's output: GoogleTest's skip
# message, or what a script printed before exiting 77.
skip_reason() {
    local log=$1 test=$2
    awk -v t="$test" '
        $0 ~ "^[0-9]+/[0-9]+ Test: " { cur = substr($0, index($0, "Test: ") + 6) }
        cur == t && /^<end of output>/ { cur = "" }
        cur == t && NF && !/^\[/ && !/^-+$/ && !/^Output:/ && !/^Command:/ && !/^Directory:/ &&
            !/start time:/ && !/^Note: / && !/^Running main/ && !/^Test time/ { last = $0 }
        END { print last }' "$log" 2>/dev/null | sed 's/^[^:]*:[0-9]*: Skipped$//; s/^ *//' | tail -n 1
}

step "installing what is missing"
./scripts/install-deps.sh
# A comma-decimal locale, so the tests can show numbers keep their full stop.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "note: de_DE.UTF-8 locale unavailable; that test will skip"
fi

step "plain build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_TESTS=ON -DKESTRUM_GUI=ON \
    -DKESTRUM_SANITIZE=OFF -DKESTRUM_BENCH=OFF -DKESTRUM_FUZZ=OFF >/dev/null
ninja -C build -j "$jobs"
if [ "$(uname -s)" = Linux ]; then
    # The window and each of its suites must be there: a build that quietly
    # left them out would otherwise pass with fewer tests.
    [ -x build/app/kestrum ] || problems+=("plain: the window (build/app/kestrum) was not built")
    listed=$(cd build && ctest -N)
    for want in 'gui_end_to_end' 'hostile_save_end_to_end' 'w32gtk_window' 'gui_icons_reproducible' \
        'WindowPaint\.' 'Layout\.' 'Save\.' 'AppArgs\.'; do
        grep -Eq "Test +#[0-9]+: $want" <<<"$listed" || problems+=("plain: no window test matching '$want' is registered")
    done
fi
run_ctest plain build

step "sanitizer build and tests (ASan + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUM_TESTS=ON -DKESTRUM_GUI=ON \
    -DKESTRUM_SANITIZE=ON -DKESTRUM_BENCH=OFF -DKESTRUM_FUZZ=OFF >/dev/null
ninja -C build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest sanitizer build-asan -LE gui

step "Windows build (mingw-w64), run under wine"
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKESTRUM_TESTS=OFF -DKESTRUM_GUI=ON -DKESTRUM_SANITIZE=OFF \
    -DKESTRUM_BENCH=OFF -DKESTRUM_FUZZ=OFF >/dev/null
ninja -C build-win -j "$jobs"
test -f build-win/app/kestrum.exe || { echo "kestrum.exe was not built"; exit 1; }
./scripts/wine-compare.sh build-win/cli/kestrum-cli.exe build/cli/kestrum-cli

fuzz_seconds=${KESTRUM_FUZZ_SECONDS:-60}
if [ -f fuzz/CMakeLists.txt ] && [ "$fuzz_seconds" != 0 ]; then
    step "fuzz targets, ${fuzz_seconds}s each"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRUM_FUZZ=ON -DKESTRUM_TESTS=OFF -DKESTRUM_GUI=OFF -DKESTRUM_SANITIZE=OFF -DKESTRUM_BENCH=OFF >/dev/null
    ninja -C build-fuzz -j "$jobs"
    ./fuzz/run-all.sh build-fuzz "$fuzz_seconds"
elif [ "$fuzz_seconds" = 0 ]; then
    echo "note: fuzz targets not run (KESTRUM_FUZZ_SECONDS=0)"
fi
end_step

printf '\n=== summary ===\n'
times_table
if [ ${#problems[@]} -gt 0 ]; then
    printf 'FAILED:\n'
    printf '  %s\n' "${problems[@]}"
    echo "tests: $totals_passed passed, $totals_failed failed, $totals_skipped skipped"
    trap - EXIT
    exit 1
fi
echo "all tests passed (skips above, with their reasons)"
echo "tests: $totals_passed passed, $totals_failed failed, $totals_skipped skipped"
