#!/usr/bin/env bash
# Regenerates the seed corpus in fuzz/corpus/: the builder-made images of
# fuzz_make_seeds, plus objects and a linked image made by the real
# toolchain (gcc -m32 -O2 -ffreestanding) from library-like functions in
# versioned source folders, so __FILE__ leaves real paths and -O2 makes
# real .isra/.part/.constprop clones.
#
#   fuzz/make-corpus.sh BUILD_DIR      (BUILD_DIR holds fuzz/fuzz_make_seeds)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: make-corpus.sh BUILD_DIR}
corpus=$here/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rm -rf "$corpus/scan" "$corpus/version" "$corpus/cli"
mkdir -p "$corpus/scan" "$corpus/version" "$corpus/cli" "$corpus/containers"
"$build/fuzz/fuzz_make_seeds" "$corpus"

mkdir -p "$tmp/FreeRTOS-Kernel-V10.4.3" "$tmp/lwip-STABLE-2_1_3_RELEASE/src/core" "$tmp/zlib-1.2.13"
cat > "$tmp/FreeRTOS-Kernel-V10.4.3/tasks.c" <<'C'
static int ready[8];
const char *rtos_file(void) { return __FILE__; }
static __attribute__((noinline)) int pick(int *list, int n, int prio) {
    for (int i = 0; i < n; i++) if (list[i] == prio) return i;
    return -1;
}
int xTaskCreate(int prio) { ready[prio & 7] = prio; return pick(ready, 8, prio); }
void vTaskStartScheduler(void) { ready[0] = pick(ready, 8, 3); }
void vTaskSwitchContext(void) { ready[1] = pick(ready, 4, 1); }
void vTaskDelay(int t) { ready[2] = t; }
int xQueueGenericSend(int q) { return pick(ready, q & 7, 0); }
int xQueueGenericCreate(int n) { return n * 2; }
C
cat > "$tmp/lwip-STABLE-2_1_3_RELEASE/src/core/init.c" <<'C'
const char *net_file(void) { return __FILE__; }
static struct { int len; char b[64]; } pool[4];
static __attribute__((noinline)) int fill(int i, const char *s) {
    int n = 0; while (s[n] && n < 63) { pool[i & 3].b[n] = s[n]; n++; }
    pool[i & 3].len = n; return n;
}
void lwip_init(void) { fill(0, "init"); }
int netif_add(const char *s) { return fill(1, s); }
int pbuf_alloc(int n) { return fill(n, "pbuf"); }
int pbuf_free(int n) { return fill(n, ""); }
int etharp_output(const char *s) { return fill(2, s); }
int dhcp_start(void) { return fill(3, "dhcp"); }
C
cat > "$tmp/zlib-1.2.13/inflate.c" <<'C'
const char *z_file(void) { return __FILE__; }
static unsigned long adler(const unsigned char *p, int n) {
    unsigned long a = 1, b = 0;
    for (int i = 0; i < n; i++) { a = (a + p[i]) % 65521; b = (b + a) % 65521; }
    return (b << 16) | a;
}
unsigned long adler32(const unsigned char *p, int n) { return adler(p, n); }
int inflateInit_(int x) { return (int)adler((const unsigned char *)"x", x & 1); }
int inflate(int x) { return x ? inflateInit_(x - 1) : 0; }
int deflate(int x) { return inflate(x) + 1; }
C
objs=()
for c in "$tmp"/FreeRTOS-Kernel-V10.4.3/tasks.c "$tmp"/lwip-STABLE-2_1_3_RELEASE/src/core/init.c "$tmp"/zlib-1.2.13/inflate.c; do
    o=$tmp/$(basename "$c" .c).o
    (cd "$(dirname "$c")" && gcc -m32 -O2 -ffreestanding -fno-asynchronous-unwind-tables -c "$c" -o "$o")
    cp "$o" "$corpus/scan/gcc-$(basename "$o")"
    objs+=("$o")
done
ld -m elf_i386 -r -o "$tmp/fw.o" "${objs[@]}"
cp "$tmp/fw.o" "$corpus/scan/gcc-linked.o"
cp "$tmp/fw.o" "$corpus/version/gcc-linked.o"

# Command lines for the argument walks: arguments one per line; the
# fuzz target rewrites every output path into its own temp folder.
i=0
while IFS= read -r line; do
    printf '%b' "$line" > "$corpus/cli/args$i"
    i=$((i + 1))
done <<'ARGS'
-h
--help
fw.elf
-f\nhtml\nfw.elf
-f\ncyclonedx\n-o\nout.json\nfw.elf
-v\n-s\n--no-unknown\nfw.elf
-f
--output
-x
-
\n
fw.elf\n-h
-f\n-h
-o\n-x
-vs\n--format=html
a.elf\nb.elf
--gui\nfw.elf
-f\nbogus\nfw.elf
-f\ntext\n-o\n/dev/full\nfw.elf
-\n-
--fail-on\nunattributed>.%\nfw.elf
--fail-on\nunattributed>50,5%\nfw.elf
--sbom-author\na@b.c\n-f\ncyclonedx\nfw.elf
-o\nout\nfw.elf\nfw.elf\nfw.elf\nstripped.elf
ARGS
echo "corpus: $(du -sh "$corpus" | cut -f1) in $(find "$corpus" -type f | wc -l) files"
