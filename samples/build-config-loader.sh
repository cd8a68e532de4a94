#!/usr/bin/env bash
# Rebuilds samples/config-loader.elf: the application in config-loader/
# linked with libyaml 0.2.5, compiled from the upstream sources Debian 12
# ships (the .orig tarball of its source package, without Debian's
# patches), and Debian's prebuilt newlib (nano). libyaml is not among the
# built-in components: the image is what samples/rules/libyaml.json, the
# README's example rule, is tested against.
#
#   samples/build-config-loader.sh
#
# Needs: Debian 12 with gcc-arm-none-eabi and libnewlib-arm-none-eabi, and
# network access to the Debian archive for the source package. The system's
# apt configuration is not changed. Not run by CI; the image is committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kestrum-config-loader.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "== fetching libyaml"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/dl" "$work/src/yaml-0.2.5"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/apt/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
apt-get "${apt_opts[@]}" -qq update
(cd "$work/dl" && apt-get "${apt_opts[@]}" -qq source --download-only libyaml 2>/dev/null)
tar -xf "$work/dl/libyaml_0.2.5.orig.tar.gz" -C "$work/src/yaml-0.2.5" --strip-components=1

echo "== building config-loader.elf"
app="$here/config-loader"
src="$work/src"
obj="$work/obj"
mkdir -p "$obj" "$work/lib"
cc=arm-none-eabi-gcc
# libyaml's own build writes the version into config.h; the same macros are
# given here, with an empty config.h. -g1 keeps the source paths, and with
# them the version, in the image; the prefix maps make the bytes
# independent of the work folder.
: >"$obj/config.h"
cflags=(-mcpu=cortex-m4 -mthumb -Os -g1 -std=gnu99
        "-ffile-prefix-map=$src=src" "-ffile-prefix-map=$app=config-loader" "-ffile-prefix-map=$obj=obj"
        -I "$obj" -I "$src/yaml-0.2.5/include" -DYAML_DECLARE_STATIC
        -DYAML_VERSION_MAJOR=0 -DYAML_VERSION_MINOR=2 -DYAML_VERSION_PATCH=5 '-DYAML_VERSION_STRING="0.2.5"' -w)
objs=()
cd "$obj"
for s in "$app/main.c" "$src"/yaml-0.2.5/src/{api,dumper,emitter,loader,parser,reader,scanner,writer}.c; do
    o="$obj/$(basename "$s" .c).o"
    "$cc" "${cflags[@]}" -c "$s" -o "$o"
    objs+=("$o")
done
# newlib without its debug information, as for weather-node.elf.
libdir=$(dirname "$("$cc" -mcpu=cortex-m4 -mthumb -print-file-name=libc.a)")
for lib in libc_nano.a libnosys.a; do
    arm-none-eabi-objcopy --strip-debug "$libdir/$lib" "$work/lib/$lib"
done
"$cc" -mcpu=cortex-m4 -mthumb -nostdlib -Wl,-e,main -Wl,--build-id=none "${objs[@]}" -L "$work/lib" \
    -Wl,--start-group -lc_nano -lnosys -lgcc -Wl,--end-group -o "$work/config-loader.elf"
cp "$work/config-loader.elf" "$here/config-loader.elf"
ls -l "$here/config-loader.elf"
mkdir -p "$here/licenses"
cp "$src/yaml-0.2.5/License" "$here/licenses/libyaml-0.2.5.txt"
