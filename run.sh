#!/usr/bin/env bash
# Installs what is missing, builds kestrum and scans a firmware image: in
# the desktop window when there is a display, otherwise as a text report on
# this terminal.
#
#   ./run.sh                      scan the bundled sample (samples/weather-node.elf)
#   ./run.sh path/to/firmware.elf scan your own image
#
# KESTRUM_BUILD_DIR chooses the build folder (default: build-run). It is
# this command's own: ./test.sh builds elsewhere, with the tests.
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
build=${KESTRUM_BUILD_DIR:-build-run}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Runs one step with its output in the log; when it fails, says which step
# and shows what the tool said last, then stops.
step() {
    local what=$1
    shift
    local rc=0
    "$@" >"$log" 2>&1 || rc=$?
    if [ $rc -ne 0 ]; then
        echo "run.sh: $what failed (exit $rc). The last lines of its output:" >&2
        tail -n 30 "$log" | sed 's/^/    /' >&2
        exit 1
    fi
}

# Only what building and running need (the rule files are read with
# nlohmann-json); ./test.sh installs the rest of .ci/packages (GoogleTest,
# cross-compilers, sanitizer runtimes, test tools).
needed=(build-essential cmake ninja-build pkg-config nlohmann-json3-dev libgtk-3-dev fonts-dejavu-core)
if command -v dpkg-query >/dev/null; then
    missing=()
    for pkg in "${needed[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        sudo=()
        if [ "$(id -u)" -ne 0 ]; then
            if ! command -v sudo >/dev/null; then
                echo "run.sh: these Debian packages are missing: ${missing[*]}" >&2
                echo "run.sh: run ./run.sh as root, or install sudo, or install them yourself." >&2
                exit 1
            fi
            sudo=(sudo)
        fi
        step "apt-get update" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
        step "apt-get install ${missing[*]}" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y --no-install-recommends "${missing[@]}"
    fi
else
    echo "note: no dpkg here; make sure a C++17 compiler, CMake, Ninja, pkg-config and GTK 3 are installed."
fi

echo "Building kestrum in $build/ ..."
# Every option this command relies on is given, so that whatever an earlier
# configure left in the cache cannot change what is built.
step "configuring with cmake" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRUM_GUI=ON -DKESTRUM_TESTS=OFF -DKESTRUM_SANITIZE=OFF -DKESTRUM_BENCH=OFF -DKESTRUM_FUZZ=OFF
jobs=$(nproc 2>/dev/null || echo 2)
step "building kestrum-cli and kestrum" cmake --build "$build" -j "$jobs" --target kestrum-cli kestrum
rm -f "$log"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Opening $firmware in the kestrum window"
    exec "$build/app/kestrum" "$firmware"
fi
exec "$build/cli/kestrum-cli" "$firmware"
