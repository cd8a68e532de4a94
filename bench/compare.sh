#!/usr/bin/env bash
# Whole-process comparison on the same file, side by side in one run:
#
#   kestrum-cli -f cyclonedx -o /dev/null FILE
#   sha256sum FILE
#   openssl dgst -sha256 FILE      (hashing at this CPU's best: our floor)
#   readelf -sW FILE > /dev/null   (the listing a user would read by hand)
#
# The commands alternate: each round runs every command once, one after the
# other, under hyperfine (no shell; standard output to /dev/null), so that a
# change in the machine's state meets all of them alike. The first table
# gives wall-clock medians of RUNS rounds (after WARMUP rounds not counted),
# the ratios of kestrum-cli to each, its time per byte and per symbol, and
# the spread (slowest / fastest run) of kestrum-cli and of openssl. The
# second gives the mean CPU time (user + system) of the same runs. The third
# gives kestrum-cli's peak resident set (/usr/bin/time -v, the largest of
# three runs) for each output, against two budgets: the image + 16 bytes per
# symbol + 8 MiB, and the symbol and string tables + 16 bytes per symbol +
# 16 MiB.
#
# -m runs everything beside two neighbours that a CI runner's parallel jobs
# resemble: kestrum_churn memory (a process that allocates 1 GiB, writes
# every page and frees it, in a loop) and kestrum_churn busy (a busy loop).
# They start before the first round and are killed when the script ends,
# however it ends.
#
#   bench/compare.sh [-r RUNS] [-w WARMUP] [-c KESTRUM_CLI] [-m] FILE...
#
# Prints Markdown tables, rows in the order of the files.
set -euo pipefail

runs=10
warmup=2
peak_runs=3
cli=
churn=0
usage="usage: $0 [-r RUNS] [-w WARMUP] [-c KESTRUM_CLI] [-m] FILE..."
while getopts "r:w:c:m" opt; do
    case $opt in
    r) runs=$OPTARG ;;
    w) warmup=$OPTARG ;;
    c) cli=$OPTARG ;;
    m) churn=1 ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }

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

work=$(mktemp -d)
neighbours=()
stop_neighbours() {
    local pid
    for pid in "${neighbours[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    neighbours=()
}
trap 'stop_neighbours; rm -rf -- "$work"' EXIT
trap 'exit 130' INT TERM HUP

if [ "$churn" = 1 ]; then
    churner="$(dirname "$cli")/../bench/kestrum_churn"
    [ -x "$churner" ] || { echo "compare.sh: $churner not found (build kestrum_churn)" >&2; exit 2; }
    "$churner" memory 1024 &
    neighbours+=($!)
    "$churner" busy &
    neighbours+=($!)
    sleep 2  # let the first rounds of allocation begin
fi

# From the rounds' CSV (command,mean,stddev,median,user,system,min,max; one
# run per command and round): median, fastest and slowest wall time, and
# the mean user + system time, of a named command.
stats_of() {
    awk -F, -v name="$2" 'NR > 1 && $1 == name { t[n++] = $2; cpu += $5 + $6 }
        END {
            for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (t[j] < t[i]) { x = t[i]; t[i] = t[j]; t[j] = x }
            med = n % 2 ? t[(n - 1) / 2] : (t[n / 2 - 1] + t[n / 2]) / 2
            print med, t[0], t[n - 1], cpu / n
        }' "$1"
}

echo "kestrum-cli: $cli"
echo "rounds: $runs (warm-up $warmup), each command once per round, alternating"
echo "neighbours: $([ "$churn" = 1 ] && echo "kestrum_churn memory 1024 and kestrum_churn busy" || echo none)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "sha256 extensions: $(grep -q -m1 -w sha_ni /proc/cpuinfo && echo yes || echo no), cores: $(nproc)"
echo
echo "| image | size | symbols | kestrum-cli | openssl dgst | sha256sum | readelf -sW | ÷ openssl | ÷ sha256sum | ÷ readelf | kestrum ns/byte | kestrum ns/symbol | spread kestrum | spread openssl |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"

cpu_rows=
rss_rows=
for file in "$@"; do
    [ -f "$file" ] || { echo "compare.sh: $file is not a file" >&2; exit 2; }
    size=$(stat -c %s "$file")
    symbols=$("$cli" "$file" | sed -n 's/.*scanned \([0-9][0-9]*\) symbols.*/\1/p' | head -n1)
    [ -n "$symbols" ] || { echo "compare.sh: kestrum-cli could not scan $file" >&2; exit 1; }
    # The symbol and string tables (section names included), from the
    # section listing: "  .symtab  SYMTAB  0x...  N bytes".
    tables=$("$cli" -v "$file" | awk '$2 == "SYMTAB" || $2 == "DYNSYM" || $2 == "STRTAB" { s += $(NF - 1) } END { print s + 0 }')

    csv=$work/rounds.csv
    echo "command,mean,stddev,median,user,system,min,max" >"$csv"
    for round in $(seq $((warmup + runs))); do
        hyperfine -N --style none --runs 1 --export-csv "$work/round.csv" \
            -n kestrum "$cli -f cyclonedx -o /dev/null $file" \
            -n openssl "openssl dgst -sha256 $file" \
            -n sha256sum "sha256sum $file" \
            -n readelf "readelf -sW $file" >"$work/hyperfine.log" 2>&1 ||
            { cat "$work/hyperfine.log" >&2; exit 1; }
        [ "$round" -gt "$warmup" ] && tail -n +2 "$work/round.csv" >>"$csv"
    done
    read -r k k_min k_max k_cpu <<<"$(stats_of "$csv" kestrum)"
    read -r o o_min o_max o_cpu <<<"$(stats_of "$csv" openssl)"
    read -r s _ _ s_cpu <<<"$(stats_of "$csv" sha256sum)"
    read -r r _ _ r_cpu <<<"$(stats_of "$csv" readelf)"

    awk -v name="$(basename "$file")" -v size="$size" -v syms="$symbols" -v k="$k" -v o="$o" -v s="$s" -v r="$r" \
        -v kmin="$k_min" -v kmax="$k_max" -v omin="$o_min" -v omax="$o_max" 'BEGIN {
        printf "| %s | %.1f MiB | %d | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.2f | %.2f | %.2f | %.3f | %.1f | %.2f | %.2f |\n",
            name, size / 1048576, syms, k * 1e3, o * 1e3, s * 1e3, r * 1e3, k / o, k / s, k / r,
            k * 1e9 / size, k * 1e9 / syms, kmax / kmin, omax / omin
    }'
    cpu_rows+="$(awk -v name="$(basename "$file")" -v k="$k_cpu" -v o="$o_cpu" -v s="$s_cpu" -v r="$r_cpu" 'BEGIN {
        printf "| %s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.2f | %.2f | %.2f |", name, k * 1e3, o * 1e3, s * 1e3,
            r * 1e3, k / o, k / s, k / r
    }')"$'\n'

    # Peak memory of each output: the largest of a few runs.
    peaks=
    for args in "-f cyclonedx" "-f html" "-f text" "-f text -v -s"; do
        peak=0
        for _ in $(seq "$peak_runs"); do
            # shellcheck disable=SC2086
            /usr/bin/time -v -o "$work/time.txt" "$cli" $args -o /dev/null "$file"
            kb=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time.txt")
            [ "$kb" -gt "$peak" ] && peak=$kb
        done
        peaks+="$peak "
    done
    rss_rows+="$(awk -v name="$(basename "$file")" -v size="$size" -v syms="$symbols" -v tables="$tables" \
        -v peaks="$peaks" 'BEGIN {
        mib = 1048576
        n = split(peaks, p, " ")
        line = sprintf("| %s | %.1f MiB |", name, tables / mib)
        for (i = 1; i <= n; i++) line = line sprintf(" %.1f MiB |", p[i] * 1024 / mib)
        printf "%s %.1f MiB | %.1f MiB |", line, (size + 16 * syms + 8 * mib) / mib, (tables + 16 * syms + 16 * mib) / mib
    }')"$'\n'
done
echo
echo "CPU time (user + system, mean of the same runs):"
echo
echo "| image | kestrum-cli | openssl dgst | sha256sum | readelf -sW | ÷ openssl | ÷ sha256sum | ÷ readelf |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
printf '%s' "$cpu_rows"
echo
echo "Peak resident set of kestrum-cli by output (largest of $peak_runs runs each):"
echo
echo "| image | symbol + string tables | -f cyclonedx | -f html | -f text | -f text -v -s | image + 16 B/symbol + 8 MiB | tables + 16 B/symbol + 16 MiB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
printf '%s' "$rss_rows"
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
