#!/usr/bin/env bash
# Container files built against the readers' bookkeeping, against a benign
# Intel HEX file of the same size: CPU time (user + system, the median of R
# runs taken in turns) and peak memory of `kestrum-cli --extended -f
# cyclonedx`, the ratio to the benign file, and the memory budget of a
# container (docs/hostile-input.md: the file, twice the data it carries
# and 8 MiB).
#
#   bench/containers.sh [-b BUILD_DIR] [-r RUNS] [-c KESTRUM_CLI] SIZE_MIB...
#
# The shapes: "benign", 32-byte records one after the other as objcopy
# writes them; "sparse-hex" and "sparse-srec", one-byte records at every
# other address (a record of bookkeeping per byte, had each been a piece);
# "sparse-128", 128-byte records 128 bytes apart, the most fragmented file
# the readers take. The files go to BUILD_DIR/containers.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_options "$@"
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- 16 64
dir=$build/containers
mkdir -p "$dir"

# Records of SIZE bytes every STRIDE addresses until the file holds BYTES:
# kind hex or srec.
make_file() {
    awk -v kind="$1" -v size="$2" -v stride="$3" -v bytes="$4" 'BEGIN {
        for (i = 0; i < 256; i++) hex[i] = sprintf("%02X", i)
        written = 0; upper = -1; k = 0
        while (written < bytes) {
            a = k * stride; v = k % 251
            data = ""; sum = 0
            for (j = 0; j < size; j++) { data = data hex[(v + j) % 256]; sum += (v + j) % 256 }
            if (kind == "hex") {
                u = int(a / 65536)
                if (u != upper) {
                    hi = int(u / 256) % 256; lo = u % 256
                    line = ":02000004" hex[hi] hex[lo] hex[(256 - (2 + 4 + hi + lo) % 256) % 256]
                    print line; written += length(line) + 1; upper = u
                }
                o = a % 65536; oh = int(o / 256); ol = o % 256
                c = (size + oh + ol + sum) % 256
                line = ":" hex[size] hex[oh] hex[ol] "00" data hex[(256 - c) % 256]
            } else {
                b3 = int(a / 16777216) % 256; b2 = int(a / 65536) % 256; b1 = int(a / 256) % 256; b0 = a % 256
                c = (size + 5 + b3 + b2 + b1 + b0 + sum) % 256
                line = "S3" hex[size + 5] hex[b3] hex[b2] hex[b1] hex[b0] data hex[255 - c]
            }
            print line; written += length(line) + 1; k++
        }
        if (kind == "hex") print ":00000001FF"; else print "S70500000000FA"
    }' > "$5"
}

time_file=$dir/time

printf '| file | MiB | read as | CPU s | ratio | peak MiB | budget MiB |\n|---|---:|---|---:|---:|---:|---:|\n'
for mib in "$@"; do
    bytes=$((mib * 1048576))
    make_file hex 32 32 "$bytes" "$dir/benign-$mib.hex"
    make_file hex 1 2 "$bytes" "$dir/sparse-hex-$mib.hex"
    make_file srec 1 2 "$bytes" "$dir/sparse-srec-$mib.srec"
    make_file hex 128 256 "$bytes" "$dir/sparse-128-$mib.hex"
    declare -A med=() mem=() file=() runs_of=()
    file[benign]=$dir/benign-$mib.hex
    file[sparse-hex]=$dir/sparse-hex-$mib.hex
    file[sparse-srec]=$dir/sparse-srec-$mib.srec
    file[sparse-128]=$dir/sparse-128-$mib.hex
    for _ in $(seq "$runs"); do
        for kind in benign sparse-hex sparse-srec sparse-128; do
            read -r t k < <(once "$cli" --extended -f cyclonedx "${file[$kind]}")
            runs_of[$kind]+=" $t"
            mem[$kind]=$k
        done
    done
    for kind in benign sparse-hex sparse-srec sparse-128; do
        med[$kind]=$(median ${runs_of[$kind]})
    done
    for kind in benign sparse-hex sparse-srec sparse-128; do
        f=${file[$kind]}
        # What was read, or the refusal; the data it carries (none for a
        # refused file) for the budget.
        said=$("$cli" --extended "$f" 2>&1 | sed -n 's/^  read as  : //p; s/^error: [^:]*: //p' | head -1 || true)
        data=$(echo "$said" | sed -n 's/.* \([0-9,]*\) bytes of image.*/\1/p' | tr -d ,)
        said=$(echo "$said" | cut -c1-60)
        size=$(stat -c %s "$f")
        printf '| %s | %s | %s | %s | %s | %d | %d |\n' "$kind" "$mib" "$said" "${med[$kind]}" \
            "$(ratio "${med[$kind]}" "${med[benign]}")" \
            $((mem[$kind] / 1024)) $(((size + 2 * ${data:-0} + 8388608) / 1048576))
    done
    unset med mem file runs_of
done
