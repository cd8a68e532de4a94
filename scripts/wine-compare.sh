#!/usr/bin/env bash
# Runs the Windows kestrum-cli.exe under wine on both samples in every
# format, to a file and to standard output, and compares each result byte
# for byte with the Linux build's. The clock is fixed (SOURCE_DATE_EPOCH) so
# that the two runs may be compared at all.
#
#   scripts/wine-compare.sh BUILD_WIN/cli/kestrum-cli.exe BUILD/cli/kestrum-cli
#
# The wine prefix is $WINEPREFIX, by default /tmp/kestrum-wine64-UID; it is
# made on first use (10-20 s).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: scripts/wine-compare.sh KESTRUM_CLI_EXE KESTRUM_CLI" >&2; exit 2; }
exe=$(realpath "$1") cli=$(realpath "$2")
cd "$(dirname "$0")/.."
root=$PWD
command -v wine >/dev/null || { echo "wine-compare: wine is not installed (Debian: wine wine64)" >&2; exit 1; }
export WINEPREFIX=${WINEPREFIX:-/tmp/kestrum-wine64-$(id -u)}
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe='
export SOURCE_DATE_EPOCH=1700000000
out=$(mktemp -d /tmp/kestrum-wine-compare.XXXXXX)
trap 'rm -rf "$out"; wineserver -k 2>/dev/null || :' EXIT

# Both programs are given the same relative name from the samples folder,
# as the name of the image appears in every report.
cd "$root/samples"
fails=0 runs=0
for image in weather-node.elf update-gateway.elf; do
    for format in text html cyclonedx; do
        for to in file stdout; do
            base="$out/${image%.elf}-$format-$to"
            linux_rc=0 windows_rc=0
            if [ $to = file ]; then
                "$cli" -f "$format" -o "$base.linux" "$image" >/dev/null 2>&1 || linux_rc=$?
                wine "$exe" -f "$format" -o "$(winepath -w "$base.windows" 2>/dev/null)" "$image" \
                    >/dev/null 2>&1 || windows_rc=$?
            else
                "$cli" -f "$format" "$image" >"$base.linux" 2>/dev/null || linux_rc=$?
                wine "$exe" -f "$format" "$image" >"$base.windows" 2>/dev/null || windows_rc=$?
            fi
            runs=$((runs + 1))
            if [ $linux_rc != $windows_rc ]; then
                echo "wine-compare: $image -f $format ($to) exits $linux_rc on Linux but $windows_rc under wine"
                fails=$((fails + 1))
            elif [ ! -s "$base.linux" ]; then
                echo "wine-compare: the Linux kestrum-cli wrote nothing for $image -f $format ($to)"
                fails=$((fails + 1))
            elif ! cmp -s "$base.linux" "$base.windows"; then
                echo "wine-compare: $image -f $format ($to) differs between Linux and Windows:"
                diff <(od -c "$base.linux") <(od -c "$base.windows" 2>/dev/null) | head -n 10 || :
                fails=$((fails + 1))
            fi
        done
    done
done
echo "wine-compare: $((runs - fails)) passed, $fails failed"
[ $fails -eq 0 ]
