#!/usr/bin/env bash
# Many inputs of one name against as many of distinct names: CPU time (user
# + system, the median of R runs taken in turns) and peak memory of
# `kestrum-cli -r -o OUT` over N copies of one small image, each in a
# folder of its own, named fw.elf in every folder or fw<i>.elf. The reports
# of the first all want fw.txt, so each takes the first free fw-<k>.txt.
#
#   bench/many-inputs.sh [-b BUILD_DIR] [-r RUNS] [-c KESTRUM_CLI] N...
#
# BUILD_DIR (default build-bench) holds bench/kestrum_gen_image and, unless
# -c names another, cli/kestrum-cli. The files go to a new folder in
# BUILD_DIR/many, whose files and then empty folders are removed at the end.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_options "$@"
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- 4000
gen=$build/bench/kestrum_gen_image
dir=$build/many
mkdir -p "$dir"
work=$(mktemp -d "$dir/run.XXXXXX")
# Only what this run made: its regular files, then its folders once empty.
cleanup() {
    find "$work" -type f -delete
    find "$work" -depth -type d -empty -delete
}
trap cleanup EXIT

time_file=$work/time

"$gen" --out "$work/image.elf" --size 65536 --symbols 600 --paths 10 >/dev/null
printf '| inputs | names | CPU s | ratio | peak MiB |\n|---:|---|---:|---:|---:|\n'
for n in "$@"; do
    for kind in distinct same; do
        mkdir "$work/$kind-$n"
        for i in $(seq "$n"); do
            mkdir "$work/$kind-$n/$i"
            name=fw.elf
            [ "$kind" = same ] || name=fw$i.elf
            cp "$work/image.elf" "$work/$kind-$n/$i/$name"
        done
    done
    declare -A times=() mem=()
    for r in $(seq "$runs"); do
        for kind in distinct same; do
            read -r t k < <(once "$cli" -r -o "$work/out-$kind-$n-$r" "$work/$kind-$n")
            times[$kind]="${times[$kind]:-} $t"
            mem[$kind]=$k
        done
    done
    base=$(median ${times[distinct]})
    for kind in distinct same; do
        t=$(median ${times[$kind]})
        printf '| %d | %s | %s | %s | %d |\n' "$n" "$kind" "$t" \
            "$(ratio "$t" "$base")" $((mem[$kind] / 1024))
    done
done
