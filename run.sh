#!/usr/bin/env bash
# Installs what is missing, builds kestrum and scans a firmware image: in
# the desktop window when there is a display and the window was built,
# otherwise as a text report on this terminal.
#
#   ./run.sh                      scan the bundled sample (samples/weather-node.elf)
#   ./run.sh path/to/firmware.elf scan your own image
#
# KESTRUM_BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
if [ $# -gt 1 ]; then
    echo "usage: ./run.sh [firmware.elf]" >&2
    exit 1
fi
# The image path is taken relative to where the command was typed.
if [ $# -eq 1 ]; then
    case $1 in
        /*) firmware=$1 ;;
        *) firmware=$PWD/$1 ;;
    esac
fi
cd "$(dirname "$0")"
firmware=${firmware:-$PWD/samples/weather-node.elf}
build=${KESTRUM_BUILD_DIR:-build}

# Only what building and running needs; ./test.sh installs the rest of
# .ci/packages (cross-compilers, sanitizer runtimes, test tools).
needed=(build-essential cmake ninja-build pkg-config libgtk-3-dev fonts-dejavu-core)
missing=()
if command -v dpkg-query >/dev/null; then
    for pkg in "${needed[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "Building kestrum in $build/ ..."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_GUI=ON >"$log" 2>&1; then
    # The console tool needs nothing but the compiler: without the window
    # the scan still runs.
    echo "The desktop window cannot be built here; building the console tool alone."
    if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_GUI=OFF >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs" --target kestrum-cli >/dev/null
# The window is optional here: a machine without a display still gets the
# text report.
gui=""
if cmake --build "$build" -j "$jobs" --target kestrum >/dev/null 2>&1 && [ -x "$build/app/kestrum" ]; then
    gui="$build/app/kestrum"
fi

if [ -n "$gui" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Opening $firmware in the kestrum window"
    rm -f "$log"
    exec "$gui" "$firmware"
fi
rm -f "$log"
exec "$build/cli/kestrum-cli" "$firmware"
