#!/usr/bin/env bash
# Rebuilds the sample images from the upstream sources of the libraries they
# contain, as Debian 12 ships them (the .orig tarballs of its source
# packages, without Debian's patches), and the application in this folder.
#
#   samples/build.sh               rebuild weather-node.elf and update-gateway.elf
#   KEEP_WORK=1 samples/build.sh   keep the work folder to look at
#
# Needs: Debian 12 with gcc-arm-none-eabi, libnewlib-arm-none-eabi and
# gcc-multilib, and network access to the Debian archive for the source
# packages and the i386 library packages. The system's apt configuration is
# not changed: the package indexes go into the work folder.
# Not run by CI; the images it writes are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kestrum-samples.XXXXXX)
cleanup() { [ -n "${KEEP_WORK:-}" ] && echo "work folder kept: $work" || rm -rf "$work"; }
trap cleanup EXIT

# Source packages, their upstream versions and the folder each is unpacked into. The folder
# names carry the version that is really compiled: they are what kestrum
# reads the versions from, through the source paths in the debug info.
packages=(
    "zlib 1.2.13.dfsg zlib-1.2.13"
    "nanopb 0.4.7 nanopb-0.4.7"
    "cjson 1.7.15 cJSON-1.7.15"
    "lwip 2.1.3+dfsg1 lwip-2.1.3"
    "mbedtls 2.28.3 mbedtls-2.28.3"
)

echo "== fetching sources"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/dl" "$work/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/apt/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
apt-get "${apt_opts[@]}" -qq update
for entry in "${packages[@]}"; do
    read -r pkg ver dir <<<"$entry"
    (cd "$work/dl" && apt-get "${apt_opts[@]}" -qq source --download-only "$pkg" 2>/dev/null)
    # Debian 12 is a stable release: its upstream versions do not move.
    tarball=$(ls "$work/dl/${pkg}_${ver}.orig.tar."*)
    mkdir -p "$work/src/$dir"
    tar -xf "$tarball" -C "$work/src/$dir" --strip-components=1
done
grep -q 'ZLIB_VERSION "1.2.13"' "$work/src/zlib-1.2.13/zlib.h"
grep -q 'MBEDTLS_VERSION_STRING *"2.28.3"' "$work/src/mbedtls-2.28.3/include/mbedtls/version.h"

echo "== building weather-node.elf"
app="$here/weather-node"
src="$work/src"
obj="$work/obj"
mkdir -p "$obj"
cc=arm-none-eabi-gcc
# -g1 keeps the source paths (and with them the versions) in the image, as a
# normal debug build does. The prefix maps make the paths independent of
# the work folder, so a rebuild gives the same bytes.
cflags=(-mcpu=cortex-m4 -mthumb -Os -g1 -std=gnu99 -ffunction-sections -fdata-sections
        "-ffile-prefix-map=$src=src" "-ffile-prefix-map=$app=weather-node" "-ffile-prefix-map=$obj=obj"
        -I "$app" -I "$app/port" -I "$src/zlib-1.2.13" -I "$src/nanopb-0.4.7" -I "$src/cJSON-1.7.15"
        -I "$src/lwip-2.1.3/src/include" -I "$src/mbedtls-2.28.3/include"
        "-DMBEDTLS_CONFIG_FILE=\"node_mbedtls_config.h\"" -w)
sources=(
    "$app/startup.c" "$app/main.c" "$app/board.c"
    "$src"/zlib-1.2.13/{adler32,compress,crc32,deflate,inffast,inflate,inftrees,trees,zutil}.c
    "$src"/nanopb-0.4.7/pb_{common,encode,decode}.c
    "$src/cJSON-1.7.15/cJSON.c"
    "$src"/lwip-2.1.3/src/core/{init,def,inet_chksum,ip,mem,memp,netif,pbuf,raw,stats,sys,tcp,tcp_in,tcp_out,timeouts,udp}.c
    "$src"/lwip-2.1.3/src/core/ipv4/{dhcp,etharp,icmp,ip4,ip4_addr,ip4_frag}.c
    "$src/lwip-2.1.3/src/netif/ethernet.c"
    "$src"/mbedtls-2.28.3/library/{aes,ctr_drbg,entropy,entropy_poll,sha256,sha512,platform,platform_util,version}.c
)
objs=()
cd "$obj"  # the compiler records the working folder too
for s in "${sources[@]}"; do
    o="$obj/$(basename "$(dirname "$s")")_$(basename "$s" .c).o"
    "$cc" "${cflags[@]}" -c "$s" -o "$o"
    objs+=("$o")
done
# newlib comes prebuilt from Debian's libnewlib-arm-none-eabi. Its debug
# information alone would double the image, and its build paths carry no
# version anyway, so the sample links a copy without it.
mkdir -p "$work/lib"
libdir=$("$cc" -mcpu=cortex-m4 -mthumb -print-file-name=libc.a)
libdir=$(dirname "$libdir")
for lib in libc.a libnosys.a; do
    arm-none-eabi-objcopy --strip-debug "$libdir/$lib" "$work/lib/$lib"
done
# Whole object files are linked (no section garbage collection), the way
# many vendor projects link, so every function of the libraries is listed.
"$cc" -mcpu=cortex-m4 -mthumb -nostartfiles -nostdlib -T "$app/weather-node.ld" \
    -Wl,--build-id=none "${objs[@]}" -L "$work/lib" -Wl,--start-group -lc -lnosys -lgcc -Wl,--end-group \
    -o "$work/weather-node.elf"
cp "$work/weather-node.elf" "$here/weather-node.elf"
ls -l "$here/weather-node.elf"

echo "== licences"
mkdir -p "$here/licenses"
cp "$src/zlib-1.2.13/LICENSE" "$here/licenses/zlib-1.2.13.txt" 2>/dev/null ||
    sed -n '/Copyright notice:/,$p' "$src/zlib-1.2.13/README" >"$here/licenses/zlib-1.2.13.txt"
cp "$src/nanopb-0.4.7/LICENSE.txt" "$here/licenses/nanopb-0.4.7.txt"
cp "$src/cJSON-1.7.15/LICENSE" "$here/licenses/cJSON-1.7.15.txt"
cp "$src/lwip-2.1.3/COPYING" "$here/licenses/lwip-2.1.3.txt"
cp "$src/mbedtls-2.28.3/LICENSE" "$here/licenses/mbedtls-2.28.3.txt"
cp /usr/share/doc/libnewlib-arm-none-eabi/copyright "$here/licenses/newlib-3.3.0-debian-copyright.txt"

echo "== building update-gateway.elf"
# Debian's own i386 builds of libsodium and zlib, linked statically; the
# packages are unpacked, not installed.
mkdir -p "$work/i386/lists/partial" "$work/i386/cache/archives/partial" "$work/i386/dl" "$work/i386/root"
echo "deb [arch=i386 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/i386/sources.list"
i386_opts=(-o "Dir::Etc::SourceList=$work/i386/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
           -o "Dir::State::Lists=$work/i386/lists" -o "Dir::Cache=$work/i386/cache"
           -o "APT::Architectures::=i386" -o "APT::Architecture=i386")
apt-get "${i386_opts[@]}" -qq update
(cd "$work/i386/dl" && apt-get "${i386_opts[@]}" -qq download "libsodium-dev=1.0.18-1+deb12u1" "zlib1g-dev=1:1.2.13.dfsg-1" 2>/dev/null)
for deb in "$work"/i386/dl/*.deb; do dpkg-deb -x "$deb" "$work/i386/root"; done
gw="$here/update-gateway"
i386root="$work/i386/root"
cd "$work/i386"
gcc -m32 -O2 -g "-ffile-prefix-map=$gw=update-gateway" "-ffile-prefix-map=$i386root=i386-root" \
    "-ffile-prefix-map=$work/i386=." -I "$i386root/usr/include" \
    "$gw/gateway.c" "$i386root/usr/lib/i386-linux-gnu/libsodium.a" "$i386root/usr/lib/i386-linux-gnu/libz.a" \
    -Wl,--build-id=none -o "$work/update-gateway.elf"
cp "$work/update-gateway.elf" "$here/update-gateway.elf"
ls -l "$here/update-gateway.elf"
cp "$i386root/usr/share/doc/libsodium-dev/copyright" "$here/licenses/libsodium-1.0.18-debian-copyright.txt"
cp "$i386root/usr/share/doc/zlib1g-dev/copyright" "$here/licenses/zlib-1.2.13-debian-copyright.txt"
