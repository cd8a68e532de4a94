# Sourced by crafted.sh, containers.sh and many-inputs.sh: their common
# options and how one run is measured.

# -b BUILD_DIR (default build-bench), -r RUNS (default 3) and -c KESTRUM_CLI
# (default BUILD_DIR/cli/kestrum-cli) into build, runs and cli. The caller
# then drops the options with: shift $((OPTIND - 1))
bench_options() {
    build=build-bench
    runs=3
    cli=
    local o
    OPTIND=1
    while getopts b:r:c: o; do
        case $o in
        b) build=$OPTARG ;;
        r) runs=$OPTARG ;;
        c) cli=$OPTARG ;;
        *) exit 2 ;;
        esac
    done
    cli=${cli:-$build/cli/kestrum-cli}
}

# CPU seconds (user + system, to the millisecond, from the shell's own
# count of its children) and peak KiB of one run: "seconds kib". The
# caller names the scratch file for /usr/bin/time's output in time_file.
once() {
    local t
    t=$( (/usr/bin/time -o "$time_file" -f '%M' "$@" >/dev/null 2>&1 || true; times) | tail -1 |
        awk 'function s(x) { split(x, p, "m"); sub(/s$/, "", p[2]); return p[1] * 60 + p[2] }
             { printf "%.3f", s($1) + s($2) }')
    echo "$t $(tail -1 "$time_file")"
}

# The median of the CPU seconds given, the lower middle one of an even count.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# A over B to two places (0 when B is 0).
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'
}
