#!/usr/bin/env bash
# Makes both packages of this version in build-package/:
#   kestrum_<version>_<arch>.deb          (Linux, CPack DEB; checked with lintian)
#   kestrum-<version>-windows-x64.zip     (the mingw-w64 cross-build, CPack ZIP)
# Each from a Release build of its own, configured with every option given.
# Installs what is missing from .ci/packages first.
#
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-package
jobs=${KESTRUM_JOBS:-$(nproc)}
options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUM_GUI=ON -DKESTRUM_TESTS=OFF -DKESTRUM_SANITIZE=OFF
    -DKESTRUM_BENCH=OFF -DKESTRUM_FUZZ=OFF)

./scripts/install-deps.sh
mkdir -p "$out"
rm -f "$out"/kestrum_*.deb "$out"/kestrum-*-windows-x64.zip

start=$SECONDS
echo "=== Debian package ==="
cmake -S . -B "$out/linux" "${options[@]}" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$out/linux" -j "$jobs"
(cd "$out/linux" && cpack -G DEB -B "$out/linux/cpack" >/dev/null)
mv "$out"/linux/cpack/kestrum_*.deb "$out/"
deb=$(ls "$out"/kestrum_*.deb)
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$deb" | awk '{ print "  " $NF }'
# Errors fail the package; warnings and notes are shown.
lintian --fail-on error --info "$deb"
echo "lintian: no errors"
echo "Debian package: $((SECONDS - start))s"

start=$SECONDS
echo "=== Windows zip ==="
cmake -S . -B "$out/windows" "${options[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$out/windows" -j "$jobs"
(cd "$out/windows" && cpack -G ZIP -B "$out/windows/cpack" >/dev/null)
mv "$out"/windows/cpack/kestrum-*-windows-x64.zip "$out/"
zip=$(ls "$out"/kestrum-*-windows-x64.zip)
unzip -l "$zip" 2>/dev/null || python3 -m zipfile -l "$zip" 2>/dev/null || :
echo "Windows zip: $((SECONDS - start))s"

echo
ls -l "$deb" "$zip"
