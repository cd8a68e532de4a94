#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, each on a copy
# of its committed seed corpus (the committed corpus never grows here).
# Exits non-zero on any finding: a crash, a sanitizer report, a leak, a
# timeout or a memory blow-up. Prints the executions of each target.
#
#   fuzz/run-all.sh BUILD_DIR SECONDS [TARGET...]
#
# Findings are kept in $KESTRUM_FUZZ_ARTIFACTS (default BUILD_DIR/fuzz-artifacts).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run-all.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: run-all.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(scan version cli rules containers)

artifacts=${KESTRUM_FUZZ_ARTIFACTS:-$build/fuzz-artifacts}
mkdir -p "$artifacts"
artifacts=$(cd "$artifacts" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
ran=0
for t in "${targets[@]}"; do
    bin=$build/fuzz/fuzz_$t
    if [ ! -x "$bin" ]; then
        echo "fuzz_$t: not built, skipped"
        continue
    fi
    mkdir -p "$work/$t"
    cp -R "$here/corpus/$t/." "$work/$t/" 2>/dev/null || true
    log=$work/$t.log
    # -close_fd_mask=2 silences the targets' own stderr (refusal messages);
    # libFuzzer keeps its output and the sanitizers' reports on a copy of it.
    # The container readers take lines of up to 523 characters and files
    # of many 512-byte blocks: room for several of the longest records and
    # UF2 files of more than a handful of blocks.
    extra=()
    [ "$t" = containers ] && extra=(-max_len=16384)
    nice -n 10 "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
        -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" ${extra[@]+"${extra[@]}"} \
        "$work/$t" >"$log" 2>&1
    rc=$?
    ran=$((ran + 1))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    [ -n "$runs" ] || runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
    if [ $rc -ne 0 ]; then
        failed=1
        echo "fuzz_$t: FINDING after ${runs:-?} executions (exit $rc); artifacts in $artifacts"
        # The report with its stack, then where the input was kept.
        sed -n '/ERROR: \|runtime error\|deadly signal\|ALARM\|out-of-memory/,/SUMMARY/p' "$log" | head -60
        grep -E 'Test unit written|^Base64' "$log" | tail -2
    else
        echo "fuzz_$t: ${runs:-?} executions in ${seconds}s, no finding"
    fi
done
[ $ran -gt 0 ] || { echo "no fuzz target was built in $build"; exit 1; }
exit $failed
