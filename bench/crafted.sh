#!/usr/bin/env bash
# The hostile shapes of crafted.h against a benign image of the same size:
# CPU time (user + system, the best of R runs) and peak memory of
# `kestrum-cli -f cyclonedx` and `-f text`, and the ratio to the benign
# image. CPU time, not wall time: the machines this runs on are shared.
#
#   bench/crafted.sh [-b BUILD_DIR] [-r RUNS] [-c KESTRUM_CLI] SIZE_MIB...
#
# BUILD_DIR (default build-bench) holds bench/kestrum_gen_image and, unless
# -c names another, cli/kestrum-cli. The images go to BUILD_DIR/crafted.
set -euo pipefail
build=build-bench
runs=3
cli=
while getopts b:r:c: o; do
    case $o in
    b) build=$OPTARG ;;
    r) runs=$OPTARG ;;
    c) cli=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- 16 64
cli=${cli:-$build/cli/kestrum-cli}
gen=$build/bench/kestrum_gen_image
dir=$build/crafted
mkdir -p "$dir"

# best CPU seconds and peak KiB of RUNS runs: "seconds kib"
measure() {
    local best= mem= t k
    for _ in $(seq "$runs"); do
        /usr/bin/time -o "$dir/time" -f '%U %S %M' "$@" >/dev/null 2>&1 || true
        read -r t k < <(tail -1 "$dir/time" | awk '{ printf "%.2f %d\n", $1 + $2, $3 }')
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
        mem=$k
    done
    echo "$best $mem"
}

printf '| image | MiB | format | CPU s | ratio | peak MiB |\n|---|---:|---|---:|---:|---:|\n'
for mib in "$@"; do
    bytes=$((mib * 1048576))
    # The benign image has the standard images' density: 500,000 symbols per 64 MiB.
    "$gen" --out "$dir/benign-$mib.elf" --size "$bytes" --symbols $((mib * 7812 + 100)) --paths 300 >/dev/null
    for kind in collide twice digits tail; do
        "$gen" --out "$dir/$kind-$mib.elf" --size "$bytes" --crafted "$kind" >/dev/null
    done
    for fmt in cyclonedx text; do
        read -r base basemem < <(measure "$cli" -f "$fmt" "$dir/benign-$mib.elf")
        printf '| benign | %s | %s | %s | 1.00 | %d |\n' "$mib" "$fmt" "$base" $((basemem / 1024))
        for kind in collide twice digits tail; do
            read -r t m < <(measure "$cli" -f "$fmt" "$dir/$kind-$mib.elf")
            printf '| %s | %s | %s | %s | %s | %d |\n' "$kind" "$mib" "$fmt" "$t" \
                "$(awk -v a="$t" -v b="$base" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" $((m / 1024))
        done
    done
done
