#!/usr/bin/env bash
# The hostile shapes of crafted.h against a benign image of the same size:
# CPU time (user + system, the median of R runs taken in turns) and peak memory of
# `kestrum-cli -f cyclonedx` and `-f text`, the ratio to the benign image,
# and the memory budget (the image, 16 bytes per symbol entry and 8 MiB).
# CPU time, not wall time: the machines this runs on are shared.
#
#   bench/crafted.sh [-b BUILD_DIR] [-r RUNS] [-c KESTRUM_CLI] SIZE_MIB...
#
# BUILD_DIR (default build-bench) holds bench/kestrum_gen_image and, unless
# -c names another, cli/kestrum-cli. The images go to BUILD_DIR/crafted.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_options "$@"
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- 16 64
gen=$build/bench/kestrum_gen_image
dir=$build/crafted
mkdir -p "$dir"

time_file=$dir/time

# The memory budget of an image, in MiB: its size, 16 bytes per symbol
# entry and 8 MiB.
budget() {
    local size hex
    size=$(stat -c %s "$1")
    hex=$(readelf -SW "$1" | awk '{ for (i = 1; i <= NF; i++) if ($i == ".symtab") print $(i + 4) }')
    echo $(((size + 16 * ($((16#${hex:-0})) / 16) + 8388608) / 1048576))
}

printf '| image | MiB | format | CPU s | ratio | peak MiB | budget MiB |\n|---|---:|---|---:|---:|---:|---:|\n'
for mib in "$@"; do
    bytes=$((mib * 1048576))
    # The benign image has the standard images' density: 500,000 symbols per 64 MiB.
    "$gen" --out "$dir/benign-$mib.elf" --size "$bytes" --symbols $((mib * 7812 + 100)) --paths 300 >/dev/null
    for kind in collide twice digits tail; do
        "$gen" --out "$dir/$kind-$mib.elf" --size "$bytes" --crafted "$kind" >/dev/null
    done
    for fmt in cyclonedx text; do
        # The images take turns, run after run, so that a change in the
        # machine's load meets all of them alike; the median run of each counts.
        declare -A med=() mem=() runs_of=()
        for _ in $(seq "$runs"); do
            for kind in benign collide twice digits tail; do
                read -r t k < <(once "$cli" -f "$fmt" "$dir/$kind-$mib.elf")
                runs_of[$kind]+=" $t"
                mem[$kind]=$k
            done
        done
        for kind in benign collide twice digits tail; do med[$kind]=$(median ${runs_of[$kind]}); done
        for kind in benign collide twice digits tail; do
            printf '| %s | %s | %s | %s | %s | %d | %d |\n' "$kind" "$mib" "$fmt" "${med[$kind]}" \
                "$(ratio "${med[$kind]}" "${med[benign]}")" \
                $((mem[$kind] / 1024)) "$(budget "$dir/$kind-$mib.elf")"
        done
    done
done

# The shapes that only the extended path reads (the walk of the bytes, the
# evidence readers and the review), beside the same benign image, with
# --extended and with the review alone (--fail-on near-miss); the column
# "ratio" is to the benign image under the same options.
ext_kinds="symtabs folder source dots nines unders dotc symheaders anchors"
printf '\n| image | MiB | options | CPU s | ratio | peak MiB | budget MiB |\n|---|---:|---|---:|---:|---:|---:|\n'
for mib in "$@"; do
    bytes=$((mib * 1048576))
    [ -f "$dir/benign-$mib.elf" ] ||
        "$gen" --out "$dir/benign-$mib.elf" --size "$bytes" --symbols $((mib * 7812 + 100)) --paths 300 >/dev/null
    for kind in $ext_kinds; do
        "$gen" --out "$dir/$kind-$mib.elf" --size "$bytes" --crafted "$kind" >/dev/null
    done
    for opts in "--extended -f cyclonedx" "--extended -f text" "--fail-on near-miss -f text"; do
        declare -A med=() mem=() runs_of=()
        for _ in $(seq "$runs"); do
            for kind in benign $ext_kinds; do
                # shellcheck disable=SC2086 # the options are words
                read -r t k < <(once "$cli" $opts "$dir/$kind-$mib.elf")
                runs_of[$kind]+=" $t"
                mem[$kind]=$k
            done
        done
        for kind in benign $ext_kinds; do med[$kind]=$(median ${runs_of[$kind]}); done
        for kind in benign $ext_kinds; do
            printf '| %s | %s | %s | %s | %s | %d | %d |\n' "$kind" "$mib" "$opts" "${med[$kind]}" \
                "$(ratio "${med[$kind]}" "${med[benign]}")" \
                $((mem[$kind] / 1024)) "$(budget "$dir/$kind-$mib.elf")"
        done
    done
done

# Rule files whose components share a prefix: one image of 200,000 names
# 'a' x 256 and a tail, against 4,073 components on the prefix "a" and 256
# on the nested prefixes a, aa, ..., beside 4,073 on distinct prefixes no
# name begins with (kestrum_bench_rules --shared writes them all), with and
# without --extended. The ratio is to the distinct prefixes.
rules_gen=$build/bench/kestrum_bench_rules
if [ -x "$rules_gen" ]; then
    "$rules_gen" --shared "$dir" --names 200000
    printf '\n| rule file | options | CPU s | ratio | peak MiB | budget MiB |\n|---|---|---:|---:|---:|---:|\n'
    for opt in plain --extended; do
        declare -A med=() mem=() runs_of=()
        for _ in $(seq "$runs"); do
            for kind in distinct shared nested; do
                args=(-f text --rules "$dir/rules-$kind.json")
                [ "$opt" = plain ] || args+=("$opt")
                read -r t k < <(once "$cli" "${args[@]}" "$dir/prefixed.elf")
                runs_of[$kind]+=" $t"
                mem[$kind]=$k
            done
        done
        for kind in distinct shared nested; do med[$kind]=$(median ${runs_of[$kind]}); done
        for kind in distinct shared nested; do
            printf '| %s | %s | %s | %s | %d | %d |\n' "$kind" "$opt" "${med[$kind]}" \
                "$(ratio "${med[$kind]}" "${med[distinct]}")" \
                $((mem[$kind] / 1024)) "$(budget "$dir/prefixed.elf")"
        done
    done
fi

# Container files of one-byte records at every other address against a
# benign HEX file, at the largest size asked for; then many inputs of one
# name against as many of distinct names. Each prints its own table.
"$(dirname "$0")/containers.sh" -b "$build" -r "$runs" -c "$cli" "${@: -1}"
"$(dirname "$0")/many-inputs.sh" -b "$build" -r "$runs" -c "$cli" 4000
