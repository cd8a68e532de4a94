#!/usr/bin/env bash
# Linear growth from image (a) to (b) to (c): each stage's CPU time per unit
# of the work it walks (per byte for the stages over the image's bytes, per
# symbol for those over the symbol list), from the micro-benchmarks, with
# the spread (largest / smallest) across the three images. Each value is the
# median of REPS repetitions: a stage that takes fresh memory now and then
# meets pages the host has not backed yet, and the median keeps those runs
# from standing for the stage.
#
# With -c the caches are filled with other data before every iteration
# (kestrum_bench --cold), so that the 1 MiB image, which would otherwise
# stay in the caches from one iteration to the next, is measured as the
# large ones are: each stage meeting its input for the first time.
#
#   bench/growth.sh [-c] [-b KESTRUM_BENCH] [-i IMAGE_DIR] [-t MIN_TIME] [-r REPS]
#
# Prints one Markdown table.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=$here/../build-bench/bench/kestrum_bench
images=$here/../build-bench/images
min_time=0.5
reps=5
cold=()
while getopts "cb:i:t:r:" opt; do
    case $opt in
    c) cold=(--cold) ;;
    b) bench=$OPTARG ;;
    i) images=$OPTARG ;;
    t) min_time=$OPTARG ;;
    r) reps=$OPTARG ;;
    *) echo "usage: $0 [-c] [-b KESTRUM_BENCH] [-i IMAGE_DIR] [-t MIN_TIME] [-r REPS]" >&2; exit 2 ;;
    esac
done
[ -x "$bench" ] || { echo "growth.sh: $bench not found; build kestrum_bench or pass -b" >&2; exit 2; }

csv=$(mktemp)
trap 'rm -f -- "$csv"' EXIT
"$bench" --images "$images" "${cold[@]}" --benchmark_format=csv --benchmark_min_time="$min_time" \
    --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_filter='^(scan_file|load|extract|match_claims|versions|tally|sha256|write_text)/' >"$csv" 2>/dev/null

echo "| stage | per | a | b | c | spread |"
echo "|---|---|---:|---:|---:|---:|"
awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    {
        name = $1; gsub(/"/, "", name)
        if (name !~ /_median$/) next
        sub(/_median$/, "", name)
        split(name, part, "/"); stage = part[1]; img = part[2]
        bps = $col["bytes_per_second"]; ips = $col["items_per_second"]
        if (bps != "") { unit[stage] = "byte"; v = 1e9 / bps }
        else if (ips != "") { unit[stage] = "symbol"; v = 1e9 / ips }
        else next
        val[stage, img] = v
        if (!(stage in seen)) { seen[stage] = 1; order[++n] = stage }
    }
    END {
        for (k = 1; k <= n; k++) {
            s = order[k]; lo = 0; hi = 0; line = "| " s " | " unit[s] " |"
            for (j = 1; j <= 3; j++) {
                img = substr("abc", j, 1)
                if ((s, img) in val) {
                    v = val[s, img]; line = line sprintf(" %.3f ns |", v)
                    if (lo == 0 || v < lo) lo = v
                    if (v > hi) hi = v
                } else line = line " - |"
            }
            print line sprintf(" %.2f |", lo > 0 ? hi / lo : 0)
        }
    }' "$csv"
