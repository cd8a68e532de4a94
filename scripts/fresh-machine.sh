#!/usr/bin/env bash
# Proves the two commands and the Debian package on a fresh system: a
# minimal Debian root (debootstrap --variant=minbase) with nothing else
# installed, the committed files of this clone copied in (git archive HEAD).
#
#   scripts/fresh-machine.sh [options] [SUITE...]     SUITE: bookworm (default), trixie
#     --user      run ./run.sh as a normal user who may use sudo (default: as root)
#     --test      run ./test.sh inside instead of ./run.sh (CI=true; long)
#     --no-deb    leave out the package check
#     --deb FILE  the package to install (default: the newest build-package/kestrum_*_amd64.deb)
#
# For each suite:
#   1. ./run.sh in a clean environment (no DISPLAY): its text report of the
#      sample must name the sample's components;
#   2. in another fresh root, `apt-get install ./kestrum_*.deb`, then the
#      installed kestrum-cli scans the sample.
# The finished debootstrap root is kept as a tarball in
# $KESTRUM_FRESH_CACHE (default /var/cache/kestrum-fresh), so later runs
# skip debootstrap. Packages come from the mirror this machine uses. Every
# mount and folder the script made is removed at the end, also when it is
# interrupted. Needs root (debootstrap, chroot, mount).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

as_user=false mode=run deb_check=true deb=""
suites=()
while [ $# -gt 0 ]; do
    case $1 in
        --user) as_user=true ;;
        --test) mode=test ;;
        --no-deb) deb_check=false ;;
        --deb) deb=${2:?--deb needs a file}; shift ;;
        -h | --help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        bookworm | trixie) suites+=("$1") ;;
        *) echo "fresh-machine: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[ ${#suites[@]} -gt 0 ] || suites=(bookworm)
[ "$(id -u)" -eq 0 ] || { echo "fresh-machine: needs root (debootstrap, chroot, mount)" >&2; exit 2; }
for tool in debootstrap git chroot; do
    command -v $tool >/dev/null || { echo "fresh-machine: $tool is missing (apt-get install $tool)" >&2; exit 2; }
done
if $deb_check && [ $mode = run ]; then
    if [ -z "$deb" ]; then
        deb=$(ls -t build-package/kestrum_*_amd64.deb 2>/dev/null | head -n 1 || :)
        [ -n "$deb" ] || { echo "fresh-machine: no build-package/kestrum_*_amd64.deb; run scripts/package.sh first, or pass --no-deb" >&2; exit 2; }
    fi
    deb=$(realpath "$deb")
else
    deb_check=false
fi

# The mirror this machine's apt uses: the first URIs of a deb822 source
# whose suites are not security ones, else a one-line source, else Debian's.
mirror() {
    local m=""
    if [ -r /etc/apt/sources.list.d/debian.sources ]; then
        m=$(awk '/^URIs:/ { u = $2 } /^Suites:/ && !/security/ && u != "" { print u; exit }' \
            /etc/apt/sources.list.d/debian.sources)
    fi
    if [ -z "$m" ] && [ -r /etc/apt/sources.list ]; then
        m=$(awk '$1 == "deb" && $3 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
            /etc/apt/sources.list)
    fi
    echo "${m:-http://deb.debian.org/debian}"
}
mirror=$(mirror)
cache=${KESTRUM_FRESH_CACHE:-/var/cache/kestrum-fresh}
mkdir -p "$cache"
work=$(mktemp -d /var/tmp/kestrum-fresh.XXXXXX)

# Everything made below lives in $work. Processes left inside a root are
# ended, the mounts undone (deepest first), and the folder removed only when
# nothing is mounted under it any more.
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    local p r
    for p in /proc/[0-9]*; do
        r=$(readlink "$p/root" 2>/dev/null || :)
        case $r in "$work"/*) kill -9 "${p#/proc/}" 2>/dev/null || : ;; esac
    done
    local m
    for m in $(awk -v w="$work/" 'index($2, w) == 1 { print $2 }' /proc/self/mounts | sort -r); do
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || :
    done
    if awk -v w="$work/" 'index($2, w) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
        echo "fresh-machine: something is still mounted under $work; left in place" >&2
    else
        rm -rf "$work"
    fi
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

timings=()
# Runs a step and notes its time; returns the step's own status, so that a
# caller's `|| rc=$?` sees a failed step (the note alone always succeeds).
timed() {
    local what=$1 start=$SECONDS rc=0
    shift
    "$@" || rc=$?
    timings+=("$(printf '%-50s %5ds' "$what" $((SECONDS - start)))")
    return $rc
}

# The tarball of a finished minimal root, made once per suite; its path in
# $tarball.
base_tarball() {
    local suite=$1
    tarball="$cache/$suite-minbase.tar.gz"
    if [ ! -s "$tarball" ]; then
        echo "debootstrap --variant=minbase $suite from $mirror (one time, into $tarball) ..."
        local boot="$work/debootstrap-$suite"
        if ! debootstrap --variant=minbase "$suite" "$boot" "$mirror" >"$work/debootstrap.log" 2>&1; then
            echo "fresh-machine: debootstrap failed; its last lines:" >&2
            tail -n 20 "$work/debootstrap.log" >&2
            exit 1
        fi
        tar -C "$boot" -czf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
        rm -rf "$boot"
    fi
}

# A fresh root from the tarball in $root, with /proc, /sys and /dev and the
# host's name resolution, ready for chroot.
new_root() {
    local suite=$1 name=$2
    base_tarball "$suite"
    root="$work/$name"
    mkdir -p "$root"
    tar -C "$root" -xzf "$tarball"
    # A mount point of its own, so that the tests may make the mounts of a
    # private namespace private (which needs / to be one).
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --make-rslave "$root/sys"
    mount --rbind /dev "$root/dev"
    mount --make-rslave "$root/dev"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || :
    # The machine's own way out, as any machine of its network has it: the
    # certificate authorities it trusts and npm's settings (a network that
    # inspects TLS has its own authority, which npm must accept too).
    if [ -d /usr/local/share/ca-certificates ]; then
        mkdir -p "$root/usr/local/share/ca-certificates"
        cp -rL /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
    fi
    if [ -s /etc/ssl/certs/ca-certificates.crt ]; then
        mkdir -p "$root/etc/ssl/certs"
        cp -L /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
    fi
    [ ! -s /etc/npmrc ] || cp -L /etc/npmrc "$root/etc/npmrc"
}

# Runs a command in a root with a clean environment: no DISPLAY, a plain
# PATH, nothing of this shell's variables.
in_root() {
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

copy_source() {
    local root=$1 dest=$2
    mkdir -p "$root$dest"
    git -C "$src" archive HEAD | tar -C "$root$dest" -x
}

check_report() {
    local log=$1 what=$2
    # The sample's text report lists its components, lwIP 2.1.3 among them.
    if grep -q '^=== Detected components' "$log" && grep -Eq '^ +lwIP +2\.1\.3 ' "$log"; then
        echo "$what: the sample's report is there"
    else
        echo "fresh-machine: $what did not print the sample's report; its last lines:" >&2
        tail -n 40 "$log" >&2
        exit 1
    fi
}

run_sh() {
    local suite=$1
    new_root "$suite" "run-$suite"
    local log="$work/run-$suite.log" rc=0
    if $as_user; then
        timed "$suite: install sudo, add a user who may use it" in_root "$root" sh -c \
            'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sudo >/dev/null &&
             useradd -m -s /bin/bash kestrum && echo "kestrum ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/kestrum'
        copy_source "$root" /home/kestrum/kestrum
        chroot "$root" chown -R kestrum:kestrum /home/kestrum/kestrum
        echo "$suite: ./run.sh as a user with sudo ..."
        timed "$suite: ./run.sh as a user with sudo" in_root "$root" \
            /usr/sbin/runuser -u kestrum -- /usr/bin/env HOME=/home/kestrum sh -c 'cd ~/kestrum && ./run.sh' \
            >"$log" 2>&1 || rc=$?
    else
        copy_source "$root" /root/kestrum
        echo "$suite: ./run.sh as root ..."
        timed "$suite: ./run.sh as root" in_root "$root" sh -c 'cd /root/kestrum && ./run.sh' >"$log" 2>&1 || rc=$?
    fi
    [ $rc -eq 0 ] || { echo "fresh-machine: ./run.sh failed (exit $rc); its last lines:" >&2; tail -n 40 "$log" >&2; exit 1; }
    check_report "$log" "$suite: ./run.sh"
}

test_sh() {
    local suite=$1
    new_root "$suite" "test-$suite"
    copy_source "$root" /root/kestrum
    local log="$work/test-$suite.log" rc=0
    echo "$suite: ./test.sh (CI=true, KESTRUM_FUZZ_SECONDS=${KESTRUM_FUZZ_SECONDS:-60}), output in $log ..."
    timed "$suite: ./test.sh" in_root "$root" CI=true KESTRUM_FUZZ_SECONDS="${KESTRUM_FUZZ_SECONDS:-60}" \
        sh -c 'cd /root/kestrum && ./test.sh' >"$log" 2>&1 || rc=$?
    sed -n '/^=== summary ===/,$p; /^=== FAILED/,$p' "$log"
    if [ $rc -ne 0 ]; then
        echo "fresh-machine: ./test.sh failed (exit $rc); the tests that failed and its last lines:" >&2
        grep -A 12 'The following tests FAILED' "$log" >&2 || true
        tail -n 60 "$log" >&2
        exit 1
    fi
}

deb_sh() {
    local suite=$1
    new_root "$suite" "deb-$suite"
    cp "$deb" "$root/tmp/"
    cp samples/weather-node.elf "$root/tmp/"
    local log="$work/deb-$suite.log" rc=0
    echo "$suite: apt-get install ./$(basename "$deb") ..."
    timed "$suite: apt-get install ./kestrum_*.deb" in_root "$root" sh -c \
        'cd /tmp && apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./kestrum_*.deb' \
        >"$log" 2>&1 || rc=$?
    [ $rc -eq 0 ] || { echo "fresh-machine: installing the package failed (exit $rc); its last lines:" >&2; tail -n 40 "$log" >&2; exit 1; }
    in_root "$root" kestrum-cli --version
    in_root "$root" kestrum-cli /tmp/weather-node.elf >"$log" 2>&1 || rc=$?
    [ $rc -eq 0 ] || { echo "fresh-machine: the installed kestrum-cli failed (exit $rc):" >&2; tail -n 40 "$log" >&2; exit 1; }
    check_report "$log" "$suite: the installed kestrum-cli"
    for f in /usr/bin/kestrum /usr/share/applications/kestrum.desktop /usr/share/man/man1/kestrum-cli.1.gz \
        /usr/share/man/man1/kestrum.1.gz /usr/share/doc/kestrum/copyright; do
        [ -e "$root$f" ] || { echo "fresh-machine: the package did not install $f" >&2; exit 1; }
    done
}

for suite in "${suites[@]}"; do
    timed "$suite: minimal root (debootstrap or cached tarball)" base_tarball "$suite"
    if [ $mode = test ]; then
        test_sh "$suite"
    else
        run_sh "$suite"
        if $deb_check; then deb_sh "$suite"; fi
    fi
done
echo "fresh-machine: passed (${suites[*]})"
printf '  %s\n' "${timings[@]}"
