#!/usr/bin/env bash
# The cost of --extended: the same image scanned with and without it, side
# by side in one hyperfine run (the two commands alternate within the run,
# so both meet the same load). For each format given, prints the wall-clock
# medians, their ratio, and the mean CPU time (user + system).
#
#   bench/extended.sh [-r RUNS] [-w WARMUP] [-c KESTRUM_CLI] [-f FORMAT]... FILE
#
# Default format: cyclonedx (what compare.sh times). Target: the ratio of
# the medians at most 1.15 on image_c.elf (512 MiB, 2,000,000 symbols).
set -euo pipefail

runs=15
warmup=3
cli=
formats=()
while getopts "r:w:c:f:" opt; do
    case $opt in
    r) runs=$OPTARG ;;
    w) warmup=$OPTARG ;;
    c) cli=$OPTARG ;;
    f) formats+=("$OPTARG") ;;
    *) echo "usage: $0 [-r RUNS] [-w WARMUP] [-c KESTRUM_CLI] [-f FORMAT]... FILE" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "usage: $0 [-r RUNS] [-w WARMUP] [-c KESTRUM_CLI] [-f FORMAT]... FILE" >&2; exit 2; }
file=$1
[ ${#formats[@]} -gt 0 ] || formats=(cyclonedx)

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "$cli" ]; then
    for c in "$here/../build-bench/cli/kestrum-cli" "$here/../build/cli/kestrum-cli"; do
        [ -x "$c" ] && { cli=$c; break; }
    done
fi
[ -n "$cli" ] && [ -x "$cli" ] || { echo "extended.sh: kestrum-cli not found; pass it with -c" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "extended.sh: hyperfine is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
echo "kestrum-cli: $cli"
echo "file: $file ($(stat -c %s "$file") bytes)"
echo "runs: $runs (warm-up $warmup), load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| format | without --extended | with --extended | ratio (wall) | CPU without | CPU with | ratio (CPU) |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for fmt in "${formats[@]}"; do
    csv=$work/$fmt.csv
    hyperfine -N -r "$runs" -w "$warmup" --export-csv "$csv" --output=null \
        -n plain "$cli -f $fmt -o /dev/null $file" \
        -n extended "$cli --extended -f $fmt -o /dev/null $file" >/dev/null
    awk -F, -v fmt="$fmt" '
        NR > 1 { med[$1] = $4; cpu[$1] = $5 + $6 }
        END {
            printf "| %s | %.1f ms | %.1f ms | %.3f | %.1f ms | %.1f ms | %.3f |\n", fmt,
                   med["plain"] * 1000, med["extended"] * 1000, med["extended"] / med["plain"],
                   cpu["plain"] * 1000, cpu["extended"] * 1000, cpu["extended"] / cpu["plain"]
        }' "$csv"
done
