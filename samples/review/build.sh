#!/usr/bin/env bash
# Rebuilds the review images: real programs whose libraries the built-in
# rules almost match (a near miss) or find in two releases at once (a
# version conflict), from the libraries' release sources and Debian's
# i386 libsodium.
#
#   samples/review/build.sh [MIRRORS]      rebuild every image into images/
#   KEEP_WORK=1 samples/review/build.sh    keep the work folder to look at
#
# MIRRORS (default /work/.mirror) holds one git clone per library, named
# owner+repository/repo, with the release tags (git clone --mirror of the
# public repositories gives the same); each release is unpacked with
# `git archive` into the folder its release archive has. Needs Debian 12
# with gcc-arm-none-eabi, libnewlib-arm-none-eabi and gcc-multilib, and the
# Debian archive for the i386 libsodium-dev package (unpacked into the work
# folder, not installed) and libyaml's source package (the system's apt
# configuration is not changed). The Cortex-M start-up and memory map are the
# evaluation set's (samples/eval/src/common). Not run by CI: the images are
# committed; ground-truth.json records what each contains.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mirrors=${1:-/work/.mirror}
out="$here/images"
work=$(mktemp -d /tmp/kestrum-review.XXXXXX)
cleanup() { [ -n "${KEEP_WORK:-}" ] && echo "work folder kept: $work" || rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$out" "$work/src" "$here/licenses"
src="$work/src"
app="$here/src"
common="$here/../eval/src/common"
common=$(cd "$common" && pwd)

unpack() {  # unpack OWNER+REPO TAG FOLDER [PATHS...]
    mkdir -p "$src/$3"
    git -C "$mirrors/$1/repo" archive --format=tar "$2" "${@:4}" 2>/dev/null | tar -x -C "$src/$3"
}
echo "== unpacking sources"
unpack littlefs-project+littlefs v2.9.3 littlefs-2.9.3 lfs.c lfs.h lfs_util.c lfs_util.h LICENSE.md
for v in 10.6.1 10.6.2; do
    unpack FreeRTOS+FreeRTOS-Kernel "V$v" "FreeRTOS-Kernel-$v" include portable/GCC/ARM_CM4F \
        portable/MemMang/heap_4.c tasks.c queue.c list.c LICENSE.md
done
grep -q 'LFS_VERSION 0x00020009' "$src/littlefs-2.9.3/lfs.h"
grep -q 'tskKERNEL_VERSION_NUMBER *"V10.6.1"' "$src/FreeRTOS-Kernel-10.6.1/include/task.h"
grep -q 'tskKERNEL_VERSION_NUMBER *"V10.6.2"' "$src/FreeRTOS-Kernel-10.6.2/include/task.h"

# The prefix maps make the recorded paths independent of the work folder,
# so a rebuild gives the same bytes; the release folder names stay.
maps=("-ffile-prefix-map=$src=src" "-ffile-prefix-map=$app=app" "-ffile-prefix-map=$common=common")
cc=arm-none-eabi-gcc
link=(-nostartfiles -T "$common/cortex-m.ld" -Wl,--build-id=none -Wl,--gc-sections
      -Wl,--start-group -lc -lnosys -lgcc -Wl,--end-group)

echo "== littlefs-lto.elf: LittleFS 2.9.3 (-Os -flto, no debug information, no asserts or messages)"
# Link-time optimisation inlines LittleFS's public calls (lfs_mount,
# lfs_format, lfs_file_*) into main; its internal helpers stay, as local
# symbols, most with a .constprop suffix.
m4=(-mcpu=cortex-m4 -mthumb)
(cd "$work" && "$cc" "${m4[@]}" -Os -flto -std=gnu11 -ffunction-sections -fdata-sections -w "${maps[@]}" \
    -DLFS_NO_MALLOC -DLFS_NO_DEBUG -DLFS_NO_WARN -DLFS_NO_ERROR -DLFS_NO_ASSERT -I "$src/littlefs-2.9.3" \
    "$common/startup.c" "$app/littlefs-lto/main.c" "$src/littlefs-2.9.3/lfs.c" "$src/littlefs-2.9.3/lfs_util.c" \
    "${link[@]}" -o "$out/littlefs-lto.elf")

echo "== freertos-mixed.elf: FreeRTOS 10.6.1 kernel with the 10.6.2 port and heap (-Os, asserts on)"
# The scheduler, queues and lists and the kernel headers from 10.6.1; the
# Cortex-M4F port and heap_4 from 10.6.2. The asserts' __FILE__ keeps both
# release folders in the image.
m4f=(-mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16)
old="$src/FreeRTOS-Kernel-10.6.1"
new="$src/FreeRTOS-Kernel-10.6.2"
(cd "$work" && "$cc" "${m4f[@]}" -Os -std=gnu11 -ffunction-sections -fdata-sections -w "${maps[@]}" \
    -I "$app/freertos-mixed" -I "$old/include" -I "$new/portable/GCC/ARM_CM4F" \
    "$common/startup.c" "$app/freertos-mixed/main.c" "$old"/{tasks,queue,list}.c \
    "$new/portable/GCC/ARM_CM4F/port.c" "$new/portable/MemMang/heap_4.c" \
    "${link[@]}" -o "$out/freertos-mixed.elf")

echo "== yaml-emit.elf: libyaml 0.2.5's emitter only (-Os -flto, no debug information), newlib nano"
# libyaml from the upstream sources Debian 12 ships (the .orig tarball of
# its source package), as samples/build-config-loader.sh takes them; the
# version macros its own build writes into config.h are given here.
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/yaml-dl" "$src/yaml-0.2.5" "$work/nano"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/apt/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
apt-get "${apt_opts[@]}" -qq update
(cd "$work/yaml-dl" && apt-get "${apt_opts[@]}" -qq source --download-only libyaml=0.2.5-1 2>/dev/null)
tar -xf "$work/yaml-dl/libyaml_0.2.5.orig.tar.gz" -C "$src/yaml-0.2.5" --strip-components=1
: >"$work/config.h"
# newlib without its debug information, as for the evaluation images.
libdir=$(dirname "$("$cc" "${m4[@]}" -print-file-name=libc.a)")
for lib in libc_nano.a libnosys.a; do arm-none-eabi-objcopy --strip-debug "$libdir/$lib" "$work/nano/$lib"; done
(cd "$work" && "$cc" "${m4[@]}" -Os -flto -std=gnu99 -ffunction-sections -fdata-sections -w "${maps[@]}" \
    "-ffile-prefix-map=$work=." -I "$work" -I "$src/yaml-0.2.5/include" -DYAML_DECLARE_STATIC \
    -DYAML_VERSION_MAJOR=0 -DYAML_VERSION_MINOR=2 -DYAML_VERSION_PATCH=5 '-DYAML_VERSION_STRING="0.2.5"' \
    "$common/startup.c" "$app/yaml-emit/main.c" "$src"/yaml-0.2.5/src/{api,emitter,writer}.c \
    -nostartfiles -T "$common/cortex-m.ld" -Wl,--build-id=none -Wl,--gc-sections -L "$work/nano" \
    -Wl,--start-group -lc_nano -lnosys -lgcc -Wl,--end-group -o "$out/yaml-emit.elf")

echo "== sodium-seal.elf: Debian's i386 libsodium 1.0.18 (static), sodium_init and crypto_secretbox (-O2)"
mkdir -p "$work/i386/lists/partial" "$work/i386/cache/archives/partial" "$work/i386/dl" "$work/i386/root"
echo "deb [arch=i386 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/i386/sources.list"
i386_opts=(-o "Dir::Etc::SourceList=$work/i386/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
           -o "Dir::State::Lists=$work/i386/lists" -o "Dir::Cache=$work/i386/cache"
           -o "APT::Architectures::=i386" -o "APT::Architecture=i386")
apt-get "${i386_opts[@]}" -qq update
(cd "$work/i386/dl" && apt-get "${i386_opts[@]}" -qq download "libsodium-dev=1.0.18-1+deb12u1" 2>/dev/null)
for deb in "$work"/i386/dl/*.deb; do dpkg-deb -x "$deb" "$work/i386/root"; done
r="$work/i386/root"
(cd "$work/i386" && gcc -m32 -O2 "-ffile-prefix-map=$app=app" "-ffile-prefix-map=$r=i386-root" \
    -I "$r/usr/include" "$app/sodium/sealed-store.c" "$r/usr/lib/i386-linux-gnu/libsodium.a" \
    -Wl,--build-id=none -o "$out/sodium-seal.elf")

echo "== licences"
lic="$here/licenses"
cp "$src/littlefs-2.9.3/LICENSE.md" "$lic/littlefs-2.9.3.txt"
cp "$src/FreeRTOS-Kernel-10.6.1/LICENSE.md" "$lic/FreeRTOS-Kernel-10.6.1.txt"
cp "$src/FreeRTOS-Kernel-10.6.2/LICENSE.md" "$lic/FreeRTOS-Kernel-10.6.2.txt"
cp "$r/usr/share/doc/libsodium-dev/copyright" "$lic/libsodium-dev-1.0.18.copyright"
cp "$src/yaml-0.2.5/License" "$lic/libyaml-0.2.5.txt"
cp /usr/share/doc/libnewlib-arm-none-eabi/copyright "$lic/newlib-3.3.0-debian-copyright.txt"
sha256sum "$out"/*.elf | sed "s#$out/##"
