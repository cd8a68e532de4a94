#!/usr/bin/env bash
# Rebuilds the evaluation images from the upstream release sources of the
# libraries they contain and the application sources in src/.
#
#   samples/eval/build.sh [MIRRORS]      rebuild every image into images/
#   KEEP_WORK=1 samples/eval/build.sh    keep the work folder to look at
#
# MIRRORS (default /work/.mirror) holds one git clone per library, named
# owner+repository/repo, with the release tags (git clone --mirror of the
# public repositories gives the same). Every library is unpacked from its
# release tag with `git archive` into a folder named as the project's own
# release archive names it (lwip-STABLE-2_1_3_RELEASE, mbedtls-2.28.3,
# stm32f4xx_hal_driver-1.8.3, ...) or, for the images that test version
# recovery without one, into a folder without a version (cJSON/, fatfs/).
# The folder is what ends up in the image's source paths.
#
# Needs Debian 12 with gcc-arm-none-eabi, libnewlib-arm-none-eabi,
# gcc-riscv64-unknown-elf, gcc-multilib, gcc-aarch64-linux-gnu and
# gcc-mips-linux-gnu, and the Debian archive for the
# i386 library packages (unpacked into the work folder, not installed).
# Not run by CI: the images are committed. ground-truth.json records what
# each image contains; tests/eval checks its texts against the images.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mirrors=${1:-/work/.mirror}
out="$here/images"
work=$(mktemp -d /tmp/kestrum-eval.XXXXXX)
cleanup() { [ -n "${KEEP_WORK:-}" ] && echo "work folder kept: $work" || rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$out" "$work/src" "$here/licenses"
src="$work/src"
app="$here/src"

# unpack OWNER+REPO TAG FOLDER [PATHS...]: the release as its archive
# unpacks (only PATHS of it when given: some repositories are large).
unpack() {
    mkdir -p "$src/$3"
    git -C "$mirrors/$1/repo" archive --format=tar "$2" "${@:4}" 2>/dev/null | tar -x -C "$src/$3"
}

echo "== unpacking sources"
unpack FreeRTOS+FreeRTOS-Kernel V10.5.1 FreeRTOS-Kernel-10.5.1 include portable/GCC/ARM_CM4F portable/MemMang tasks.c queue.c list.c timers.c event_groups.c stream_buffer.c LICENSE.md
unpack STMicroelectronics+stm32f4xx_hal_driver v1.8.3 stm32f4xx_hal_driver-1.8.3
unpack STMicroelectronics+cmsis_device_f4 v2.6.9 cmsis_device_f4-2.6.9
unpack STMicroelectronics+cmsis_core v5.6.0_cm4 CMSIS Include
unpack SEGGERMicro+RTT V7.54 RTT
unpack lwip-tcpip+lwip STABLE-2_1_3_RELEASE lwip-STABLE-2_1_3_RELEASE
unpack Mbed-TLS+mbedtls v2.28.3 mbedtls-2.28.3 include library LICENSE
unpack Mbed-TLS+mbedtls v3.6.0 mbedtls include library LICENSE
unpack DaveGamble+cJSON v1.7.15 cJSON
unpack abbrev+fatfs R0.15 fatfs
unpack littlefs-project+littlefs v2.5.1 littlefs-2.5.1
unpack pellepl+spiffs 0.3.7 spiffs
unpack nanopb+nanopb 0.4.8 nanopb
unpack madler+zlib v1.2.13 zlib-1.2.13
unpack madler+zlib v1.3.1 zlib
unpack kmackay+micro-ecc v1.1 micro-ecc-1.1
unpack mavlink+c_library_v2 7e16bc08f14a4f8bfab474de831013a6455ee3da c_library_v2 common minimal standard checksum.h mavlink_conversions.h mavlink_get_info.h mavlink_helpers.h mavlink_sha256.h mavlink_types.h protocol.h
unpack raspberrypi+pico-sdk 1.5.1 pico-sdk-1.5.1 src LICENSE.TXT
unpack hathach+tinyusb 0.15.0 tinyusb-0.15.0 src LICENSE
grep -q 'MBEDTLS_VERSION_STRING *"2.28.3"' "$src/mbedtls-2.28.3/include/mbedtls/version.h"
grep -q 'MBEDTLS_VERSION_STRING *"3.6.0"' "$src/mbedtls/include/mbedtls/build_info.h"
grep -q 'ZLIB_VERSION "1.3.1"' "$src/zlib/zlib.h"

arm=arm-none-eabi-gcc
# The prefix maps make the recorded paths independent of the work folder,
# so a rebuild gives the same bytes; the release folder names stay.
maps=("-ffile-prefix-map=$src=src" "-ffile-prefix-map=$app=app" "-ffile-prefix-map=$work=.")
# newlib comes prebuilt from Debian's libnewlib-arm-none-eabi; its debug
# information would double every image and its build folder carries no
# version, so the images link copies without it.
newlib() {  # newlib CPU-FLAGS...: folder with libc.a and libnosys.a for those flags
    local d="$work/newlib/$(echo "$*" | tr -c 'a-z0-9' _)"
    mkdir -p "$d"
    local libdir; libdir=$(dirname "$("$arm" "$@" -print-file-name=libc.a)")
    for lib in libc.a libnosys.a; do arm-none-eabi-objcopy --strip-debug "$libdir/$lib" "$d/$lib"; done
    echo "$d"
}
# compile OBJDIR FLAGS... -- SOURCES...: one object per source, named by folder and file.
compile() {
    local objdir=$1; shift
    local flags=()
    while [ "$1" != "--" ]; do flags+=("$1"); shift; done
    shift
    mkdir -p "$objdir"
    for s in "$@"; do
        local o="$objdir/$(basename "$(dirname "$s")")_$(basename "${s%.*}").o"
        (cd "$work" && "$cc" "${flags[@]}" -c "$s" -o "$o")
    done
}
objs() { ls "$1"/*.o; }

echo "== stm32-rtos-hal.elf: FreeRTOS, STM32 HAL + LL, CMSIS, SEGGER RTT, newlib (-Os -g1)"
# Release folders as the GitHub release archives name them
# (stm32f4xx_hal_driver-1.8.3, cmsis_device_f4-2.6.9, FreeRTOS-Kernel-10.5.1);
# the HAL configuration is the driver's own template, as CubeMX copies it.
cc=$arm
hal="$src/stm32f4xx_hal_driver-1.8.3"
cp "$hal/Inc/stm32f4xx_hal_conf_template.h" "$work/stm32f4xx_hal_conf.h"
m4=(-mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16)
rtos="$src/FreeRTOS-Kernel-10.5.1"
compile "$work/obj/a" "${m4[@]}" -Os -g1 -std=gnu11 -ffunction-sections -fdata-sections -w "${maps[@]}" \
    -DSTM32F407xx -DUSE_HAL_DRIVER -DUSE_FULL_LL_DRIVER -DHSE_VALUE=8000000 \
    -I "$app/stm32-rtos-hal" -I "$work" -I "$hal/Inc" -I "$src/cmsis_device_f4-2.6.9/Include" -I "$src/CMSIS/Include" \
    -I "$rtos/include" -I "$rtos/portable/GCC/ARM_CM4F" -I "$src/RTT/RTT" -I "$src/RTT/Config" -- \
    "$app/common/startup.c" "$app/stm32-rtos-hal/main.c" \
    "$rtos"/{tasks,queue,list,timers,event_groups,stream_buffer}.c "$rtos/portable/GCC/ARM_CM4F/port.c" \
    "$rtos/portable/MemMang/heap_4.c" \
    "$hal"/Src/stm32f4xx_hal{,_cortex,_rcc,_rcc_ex,_gpio,_uart,_dma,_dma_ex,_pwr,_pwr_ex,_flash,_flash_ex}.c \
    "$hal"/Src/stm32f4xx_ll_{utils,gpio,rcc}.c \
    "$src/cmsis_device_f4-2.6.9/Source/Templates/system_stm32f4xx.c" \
    "$src/RTT/RTT/SEGGER_RTT.c" "$src/RTT/RTT/SEGGER_RTT_printf.c"
lib=$(newlib "${m4[@]}")
"$cc" "${m4[@]}" -nostartfiles -nostdlib -T "$app/common/cortex-m.ld" -Wl,--build-id=none \
    $(objs "$work/obj/a") -L "$lib" -Wl,--start-group -lc -lnosys -lgcc -Wl,--end-group -o "$out/stm32-rtos-hal.elf"

echo "== net-tls-lto.elf: lwIP, Mbed TLS 2.28.3, cJSON, newlib (-Os -flto, no debug information)"
# Link-time optimisation inlines most of lwIP into the application; what
# is left of it are lwIP's assert messages with their source paths
# (lwip-STABLE-2_1_3_RELEASE, the folder of the GitHub release archive).
# Mbed TLS states its version in its own version string; cJSON is
# unpacked without a version and states none.
m4s=(-mcpu=cortex-m4 -mthumb)
lw="$src/lwip-STABLE-2_1_3_RELEASE/src"
flags=("${m4s[@]}" -Os -flto -std=gnu11 -ffunction-sections -fdata-sections -w "${maps[@]}"
       -I "$app/net-tls-lto" -I "$lw/include" -I "$src/mbedtls-2.28.3/include" -I "$src/cJSON"
       "-DMBEDTLS_CONFIG_FILE=\"tls_config.h\"")
compile "$work/obj/b" "${flags[@]}" -- \
    "$app/common/startup.c" "$app/net-tls-lto/main.c" "$src/cJSON/cJSON.c" \
    "$lw"/core/{init,def,dns,inet_chksum,ip,mem,memp,netif,pbuf,raw,stats,sys,tcp,tcp_in,tcp_out,timeouts,udp}.c \
    "$lw"/core/ipv4/{dhcp,etharp,icmp,ip4,ip4_addr,ip4_frag}.c "$lw/netif/ethernet.c" \
    "$src"/mbedtls-2.28.3/library/{aes,cipher,cipher_wrap,gcm,ctr_drbg,entropy,entropy_poll,sha256,sha512,md,platform,platform_util,version}.c
lib=$(newlib "${m4s[@]}")
"$cc" "${flags[@]}" -nostartfiles -nostdlib -T "$app/common/cortex-m.ld" -Wl,--build-id=none -Wl,--gc-sections \
    $(objs "$work/obj/b") -L "$lib" -Wl,--start-group -lc -lnosys -lgcc -Wl,--end-group -o "$out/net-tls-lto.elf"
# The stripped copy: what leaves the build as the release file.
arm-none-eabi-strip -o "$out/net-tls-lto.stripped.elf" "$out/net-tls-lto.elf"

echo "== fs-logger.elf: FatFs, LittleFS, SPIFFS, nanopb, newlib (-O2 -DNDEBUG, no debug information)"
# A release build: no asserts, no debug information. LittleFS keeps its
# error messages, which name its source file (littlefs-2.5.1/lfs.c, the
# GitHub release archive's folder); the other libraries are unpacked
# without a version and state none.
mkdir -p "$work/spiffs-port"
sed '/params_test.h/d; /testrunner.h/d; /unistd.h/d; /Following includes/a #include "spiffs_port.h"' \
    "$src/spiffs/src/default/spiffs_config.h" >"$work/spiffs-port/spiffs_config.h"
flags=("${m4s[@]}" -O2 -DNDEBUG -std=gnu11 -w "${maps[@]}" -I "$app/fs-logger" -I "$work/spiffs-port"
       -I "$src/fatfs/source" -I "$src/littlefs-2.5.1" -I "$src/spiffs/src" -I "$src/nanopb")
compile "$work/obj/c" "${flags[@]}" -- \
    "$app/common/startup.c" "$app/fs-logger/main.c" "$src/fatfs/source/ff.c" \
    "$src"/littlefs-2.5.1/lfs{,_util}.c "$src"/spiffs/src/spiffs_{cache,check,gc,hydrogen,nucleus}.c \
    "$src"/nanopb/pb_{common,encode,decode}.c
"$cc" "${m4s[@]}" -nostartfiles -nostdlib -T "$app/common/cortex-m.ld" -Wl,--build-id=none \
    $(objs "$work/obj/c") -L "$lib" -Wl,--start-group -lc -lnosys -lgcc -Wl,--end-group -o "$out/fs-logger.elf"

echo "== crypto-link.elf: zlib 1.3.1 + zlib 1.2.13 (prefixed), micro-ecc, Mbed TLS 3.6.0, MAVLink, newlib (-O2 -g1)"
# Two copies of zlib: the update path's 1.3.1 (unpacked without a version)
# and the 1.2.13 a telemetry module vendors with Z_PREFIX (in its release
# folder). Mbed TLS 3.6.0 is unpacked without a version; its version string
# ("Mbed TLS 3.6.0") is in the image. MAVLink's generated headers are
# inlined into the application. (z_errmsg has no prefix of its own: the
# vendored copy renames it, as such vendors do.)
m7=(-mcpu=cortex-m7 -mthumb)
flags=("${m7[@]}" -O2 -g1 -std=gnu11 -w "${maps[@]}" -I "$app/crypto-link" -I "$src/mbedtls/include"
       -I "$src/micro-ecc-1.1" -I "$src/c_library_v2" "-DMBEDTLS_CONFIG_FILE=\"tls36_config.h\"")
compile "$work/obj/d" "${flags[@]}" -I "$src/zlib" -- \
    "$app/common/startup.c" "$app/crypto-link/main.c" "$app/crypto-link/link.c" "$src/micro-ecc-1.1/uECC.c" \
    "$src"/zlib/{adler32,crc32,inffast,inflate,inftrees,zutil}.c \
    "$src"/mbedtls/library/{sha256,platform,platform_util,version}.c
compile "$work/obj/d/prefixed" "${flags[@]}" -DZ_PREFIX -Dz_errmsg=telemetry_z_errmsg -I "$src/zlib-1.2.13" -- \
    "$app/crypto-link/telemetry_log.c" "$src"/zlib-1.2.13/{adler32,crc32,deflate,trees,zutil}.c
lib=$(newlib "${m7[@]}")
"$cc" "${m7[@]}" -nostartfiles -nostdlib -T "$app/common/cortex-m.ld" -Wl,--build-id=none \
    $(objs "$work/obj/d") $(objs "$work/obj/d/prefixed") -L "$lib" -Wl,--start-group -lc -lnosys -lgcc -Wl,--end-group \
    -o "$out/crypto-link.elf"

echo "== i386-gateway.elf: Debian's i386 zlib, libsodium and Mbed TLS static libraries (-O2 -g)"
# The packages are unpacked, not installed; the system's apt configuration
# is not changed (the package indexes go into the work folder).
mkdir -p "$work/i386/lists/partial" "$work/i386/cache/archives/partial" "$work/i386/dl" "$work/i386/root"
echo "deb [arch=i386 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/i386/sources.list"
i386_opts=(-o "Dir::Etc::SourceList=$work/i386/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
           -o "Dir::State::Lists=$work/i386/lists" -o "Dir::Cache=$work/i386/cache"
           -o "APT::Architectures::=i386" -o "APT::Architecture=i386")
apt-get "${i386_opts[@]}" -qq update
(cd "$work/i386/dl" && apt-get "${i386_opts[@]}" -qq download "zlib1g-dev=1:1.2.13.dfsg-1" \
    "libsodium-dev=1.0.18-1+deb12u1" "libmbedtls-dev=2.28.3-1" 2>/dev/null)
for deb in "$work"/i386/dl/*.deb; do dpkg-deb -x "$deb" "$work/i386/root"; done
r="$work/i386/root"
l="$r/usr/lib/i386-linux-gnu"
(cd "$work/i386" && gcc -m32 -O2 -g "-ffile-prefix-map=$app=app" "-ffile-prefix-map=$r=i386-root" \
    "-ffile-prefix-map=$work=." -I "$r/usr/include" "$app/i386-gateway/gateway.c" \
    "$l/libmbedcrypto.a" "$l/libsodium.a" "$l/libz.a" -Wl,--build-id=none -o "$out/i386-gateway.elf")
mkdir -p "$here/licenses/debian"
for p in zlib1g-dev libsodium-dev libmbedtls-dev; do
    cp "$r/usr/share/doc/$p/copyright" "$here/licenses/debian/$p.copyright"
done

echo "== rv32-plain.elf: no third-party library (RISC-V RV32IMAC, -Os -g)"
(cd "$work" && riscv64-unknown-elf-gcc -march=rv32imac -mabi=ilp32 -Os -g -ffreestanding -nostdlib "${maps[@]}" \
    -T "$app/rv32-plain/rv32.ld" -Wl,--build-id=none "$app/rv32-plain/main.c" -o "$out/rv32-plain.elf")

echo "== licences"
lic="$here/licenses"
cp "$src/FreeRTOS-Kernel-10.5.1/LICENSE.md" "$lic/FreeRTOS-Kernel-10.5.1.txt"
cp "$src/stm32f4xx_hal_driver-1.8.3/LICENSE.md" "$lic/stm32f4xx_hal_driver-1.8.3.txt"
cp "$src/cmsis_device_f4-2.6.9/LICENSE.md" "$lic/cmsis_device_f4-2.6.9.txt"
# The CMSIS core headers carry their licence (Apache 2.0) in their head comment.
sed -n '1,/\*\//p' "$src/CMSIS/Include/core_cm4.h" >"$lic/CMSIS-core-5.6.0.txt"
cp "$src/RTT/LICENSE.md" "$lic/SEGGER-RTT-7.54.txt"
cp "$src/lwip-STABLE-2_1_3_RELEASE/COPYING" "$lic/lwip-2.1.3.txt"
cp "$src/mbedtls-2.28.3/LICENSE" "$lic/mbedtls-2.28.3.txt"
cp "$src/mbedtls/LICENSE" "$lic/mbedtls-3.6.0.txt"
cp "$src/cJSON/LICENSE" "$lic/cJSON-1.7.15.txt"
cp "$src/fatfs/LICENSE.txt" "$lic/FatFs-R0.15.txt"
cp "$src/littlefs-2.5.1/LICENSE.md" "$lic/littlefs-2.5.1.txt"
cp "$src/spiffs/LICENSE" "$lic/spiffs-0.3.7.txt"
cp "$src/nanopb/LICENSE.txt" "$lic/nanopb-0.4.8.txt"
cp "$src/zlib/LICENSE" "$lic/zlib-1.3.1.txt"
sed -n '/Copyright notice:/,$p' "$src/zlib-1.2.13/README" >"$lic/zlib-1.2.13.txt"
cp "$src/micro-ecc-1.1/LICENSE.txt" "$lic/micro-ecc-1.1.txt"
printf '%s\n' "MAVLink C library v2 (generated headers, c_library_v2 at 7e16bc08f14a4f8bfab474de831013a6455ee3da)." \
    "The MAVLink project publishes the generated C library under the MIT licence; the repository" \
    "snapshot and its headers carry no licence text of their own." >"$lic/mavlink-c_library_v2.txt"
cp /usr/share/doc/libnewlib-arm-none-eabi/copyright "$lic/newlib-3.3.0-debian-copyright.txt"
sha256sum "$out"/*.elf | sed "s#$out/##"

echo "== the same images as the files that ship: stripped, .bin, .hex, .srec, .uf2, ESP-IDF image"
# objcopy writes the loadable sections only; the source paths of the debug
# information do not reach these copies. UF2 family ids: STM32F4 0x57755a57.
f="$out/formats"
mkdir -p "$f"
arm-none-eabi-strip -o "$f/stm32-rtos-hal.stripped.elf" "$out/stm32-rtos-hal.elf"
arm-none-eabi-objcopy -O binary "$out/stm32-rtos-hal.elf" "$f/stm32-rtos-hal.bin"
arm-none-eabi-objcopy -O ihex "$out/stm32-rtos-hal.elf" "$f/stm32-rtos-hal.hex"
arm-none-eabi-objcopy -O ihex "$out/net-tls-lto.elf" "$f/net-tls-lto.hex"
# objcopy names the output file in the S0 header: written from inside the
# folder, the header holds the file name alone.
(cd "$f" && arm-none-eabi-objcopy -O srec "$out/fs-logger.elf" fs-logger.srec)
arm-none-eabi-objcopy -O binary "$out/fs-logger.elf" "$work/fs-logger.bin"
"$here/uf2conv.py" "$work/fs-logger.bin" 0x08000000 0x57755a57 "$f/fs-logger.uf2"
(cd "$f" && arm-none-eabi-objcopy -O srec --srec-forceS3 "$out/crypto-link.elf" crypto-link.srec)
arm-none-eabi-objcopy -O binary "$out/crypto-link.elf" "$f/crypto-link.bin"
strip -o "$f/i386-gateway.stripped.elf" "$out/i386-gateway.elf"
riscv64-unknown-elf-objcopy -O binary "$out/rv32-plain.elf" "$f/rv32-plain.bin"
"$here/esp32c3-image.py" "$out/rv32-plain.elf" "$f/rv32-plain.esp32c3.bin"
sha256sum "$f"/* | sed "s#$f/#formats/#"

echo "== arm64 and MIPS (big-endian) Linux programs: zlib, cJSON, Mbed TLS from their release sources"
# A 64-bit little-endian ELF file (aarch64-linux-gnu-gcc, -O2, no debug
# information) with zlib 1.3.1 (unpacked as zlib/) and cJSON; a 32-bit
# big-endian one (mips-linux-gnu-gcc, -O2 -g1) with zlib 1.2.13 and Mbed
# TLS 2.28.3 in their release folders. glibc is linked dynamically.
cc=aarch64-linux-gnu-gcc
compile "$work/obj/arm64" -O2 -w "${maps[@]}" -DWITH_CJSON -I "$src/zlib" -I "$src/cJSON" -- \
    "$app/linux-cross/config-agent.c" "$src/cJSON/cJSON.c" \
    "$src"/zlib/{adler32,compress,crc32,deflate,trees,zutil}.c
(cd "$work" && "$cc" -Wl,--build-id=none $(objs "$work/obj/arm64") -o "$out/arm64-config-agent.elf")
cc=mips-linux-gnu-gcc
echo '#define MBEDTLS_AES_C
#define MBEDTLS_CIPHER_MODE_CBC
#define MBEDTLS_SHA256_C
#define MBEDTLS_VERSION_C
#include "mbedtls/check_config.h"' >"$work/agent_tls_config.h"
compile "$work/obj/mips" -O2 -g1 -w "${maps[@]}" -DWITH_MBEDTLS -I "$work" -I "$src/zlib-1.2.13" \
    -I "$src/mbedtls-2.28.3/include" "-DMBEDTLS_CONFIG_FILE=\"agent_tls_config.h\"" -- \
    "$app/linux-cross/config-agent.c" "$src"/zlib-1.2.13/{adler32,compress,crc32,deflate,trees,zutil}.c \
    "$src"/mbedtls-2.28.3/library/{aes,sha256,platform_util,version}.c
(cd "$work" && "$cc" -Wl,--build-id=none $(objs "$work/obj/mips") -o "$out/mips-config-agent.elf")
# Their stripped copies: the other class and byte order as they ship
# (the dynamic symbols stay, as in the i386 copy).
aarch64-linux-gnu-strip -o "$out/formats/arm64-config-agent.stripped.elf" "$out/arm64-config-agent.elf"
mips-linux-gnu-strip -o "$out/formats/mips-config-agent.stripped.elf" "$out/mips-config-agent.elf"
sha256sum "$out"/*-config-agent.elf "$out"/formats/*-config-agent.stripped.elf | sed "s#$out/##"
