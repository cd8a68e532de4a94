#!/usr/bin/env bash
# `cmake --install` of a finished build: both programs, and with the window
# the desktop entry and the icon where a Linux desktop looks for them.
#   install_layout.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d /tmp/kestrum-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install layout: $*" >&2; exit 1; }
[ -x "$prefix/bin/kestrum-cli" ] || fail "bin/kestrum-cli missing"
"$prefix/bin/kestrum-cli" "$source/samples/weather-node.elf" | grep -q "lwIP  *2.1.3" ||
    fail "the installed kestrum-cli does not scan"
if [ -f "$build/app/kestrum" ]; then
    [ -x "$prefix/bin/kestrum" ] || fail "bin/kestrum missing"
    entry="$prefix/share/applications/kestrum.desktop"
    [ -f "$entry" ] || fail "desktop entry missing"
    grep -qx 'Exec=kestrum %f' "$entry" || fail "desktop entry does not start kestrum"
    grep -qx 'Icon=kestrum' "$entry" || fail "desktop entry names another icon"
    for size in 16 32 48 256; do
        [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/kestrum.png" ] || fail "icon ${size}x${size} missing"
    done
fi
echo "install layout: ok"
