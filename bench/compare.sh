#!/usr/bin/env bash
# Whole-process comparison on the same file, side by side in one run:
#
#   kestrum-cli -f cyclonedx -o /dev/null FILE
#   sha256sum FILE
#   openssl dgst -sha256 FILE      (hashing at this CPU's best: our floor)
#   readelf -sW FILE > /dev/null   (the listing a user would read by hand)
#
# Each command runs RUNS times under hyperfine (no shell; every command's
# standard output goes to /dev/null). The first table gives wall-clock
# medians, the ratios of kestrum-cli to each, its time per byte and per
# symbol, and its peak resident set (/usr/bin/time -v, the largest of three
# runs) against the budget of image size + 16 bytes per symbol + 8 MiB. The
# second gives the mean CPU time (user + system) of the same runs and its
# ratios: on a shared machine it shows what the wall clock hides when other
# work holds the cores.
#
#   bench/compare.sh [-r RUNS] [-w WARMUP] [-c KESTRUM_CLI] FILE...
#
# Prints two Markdown tables, rows in the order of the files.
set -euo pipefail

runs=10
warmup=2
peak_runs=3
cli=
while getopts "r:w:c:" opt; do
    case $opt in
    r) runs=$OPTARG ;;
    w) warmup=$OPTARG ;;
    c) cli=$OPTARG ;;
    *) echo "usage: $0 [-r RUNS] [-w WARMUP] [-c KESTRUM_CLI] FILE..." >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-r RUNS] [-w WARMUP] [-c KESTRUM_CLI] FILE..." >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "$cli" ]; then
    for c in "$here/../build-bench/cli/kestrum-cli" "$here/../build/cli/kestrum-cli"; do
        [ -x "$c" ] && { cli=$c; break; }
    done
fi
[ -n "$cli" ] && [ -x "$cli" ] || { echo "compare.sh: kestrum-cli not found; pass it with -c" >&2; exit 2; }
for tool in hyperfine sha256sum openssl readelf /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing" >&2; exit 2; }
done

cpu_rows=
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# From hyperfine's CSV (command,mean,stddev,median,user,system,min,max): the
# median wall time, and the mean user + system time, of a named command.
median_of() { awk -F, -v name="$2" 'NR > 1 && $1 == name { print $4 }' "$1"; }
cpu_of() { awk -F, -v name="$2" 'NR > 1 && $1 == name { print $5 + $6 }' "$1"; }

echo "kestrum-cli: $cli"
echo "runs: $runs (warm-up $warmup), load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "sha256 extensions: $(grep -q -m1 -w sha_ni /proc/cpuinfo && echo yes || echo no), cores: $(nproc)"
echo
echo "| image | size | symbols | kestrum-cli | openssl dgst | sha256sum | readelf -sW | ÷ openssl | ÷ sha256sum | ÷ readelf | kestrum ns/byte | kestrum ns/symbol | peak RSS | RSS budget |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"

for file in "$@"; do
    [ -f "$file" ] || { echo "compare.sh: $file is not a file" >&2; exit 2; }
    size=$(stat -c %s "$file")
    symbols=$("$cli" "$file" | sed -n 's/.*scanned \([0-9][0-9]*\) symbols.*/\1/p' | head -n1)
    [ -n "$symbols" ] || { echo "compare.sh: kestrum-cli could not scan $file" >&2; exit 1; }

    csv=$work/run.csv
    hyperfine -N --style basic --runs "$runs" --warmup "$warmup" --export-csv "$csv" \
        -n kestrum "$cli -f cyclonedx -o /dev/null $file" \
        -n openssl "openssl dgst -sha256 $file" \
        -n sha256sum "sha256sum $file" \
        -n readelf "readelf -sW $file" >"$work/hyperfine.log" 2>&1 ||
        { cat "$work/hyperfine.log" >&2; exit 1; }

    cpu_rows+="$(awk -v name="$(basename "$file")" -v k="$(cpu_of "$csv" kestrum)" -v o="$(cpu_of "$csv" openssl)" \
        -v s="$(cpu_of "$csv" sha256sum)" -v r="$(cpu_of "$csv" readelf)" 'BEGIN {
        printf "| %s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.2f | %.2f | %.2f |", name, k * 1e3, o * 1e3, s * 1e3,
            r * 1e3, k / o, k / s, k / r
    }')"$'\n'
    k=$(median_of "$csv" kestrum)
    o=$(median_of "$csv" openssl)
    s=$(median_of "$csv" sha256sum)
    r=$(median_of "$csv" readelf)

    peak=0
    for _ in $(seq "$peak_runs"); do
        /usr/bin/time -v -o "$work/time.txt" "$cli" -f cyclonedx -o /dev/null "$file"
        kb=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time.txt")
        [ "$kb" -gt "$peak" ] && peak=$kb
    done

    awk -v name="$(basename "$file")" -v size="$size" -v syms="$symbols" -v k="$k" -v o="$o" -v s="$s" -v r="$r" \
        -v peak="$peak" 'BEGIN {
        mib = 1048576
        budget = size + 16 * syms + 8 * mib
        printf "| %s | %.1f MiB | %d | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.2f | %.2f | %.2f | %.3f | %.1f | %.1f MiB | %.1f MiB |\n",
            name, size / mib, syms, k * 1e3, o * 1e3, s * 1e3, r * 1e3, k / o, k / s, k / r,
            k * 1e9 / size, k * 1e9 / syms, peak * 1024 / mib, budget / mib
    }'
done
echo
echo "CPU time (user + system, mean of the same runs):"
echo
echo "| image | kestrum-cli | openssl dgst | sha256sum | readelf -sW | ÷ openssl | ÷ sha256sum | ÷ readelf |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
printf '%s' "$cpu_rows"
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
