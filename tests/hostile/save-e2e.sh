#!/usr/bin/env bash
# The desktop application saving onto a failing disk, end to end on a
# private Xvfb display: the image is scanned, "Save CycloneDX SBOM" is
# clicked and a name typed into the save dialog, in a folder that is a
# read-only tmpfs, then a full one. Each must end in the message box "That
# file could not be written." and never "Saved to", leave no file behind and
# leave the report already there as it was. A folder with room is the
# control: there the box says "Saved to". Then the same save typed as
# /dev/null and /dev/full: after the dialog's question whether to replace
# it, /dev/null says "Saved to /dev/null" and /dev/full that the file could
# not be written; both stay devices and no /dev/null.json or /dev/full.json
# appears (the default extension is not put on a device).
#
# The message texts are recorded by message_log.so, preloaded into the
# program. The tmpfs mounts live in a private mount namespace (unshare -m).
#
#   save-e2e.sh KESTRUM MESSAGE_LOG_SO FIRMWARE TOOLS_DIR OUT_DIR
# Exits 77 (skipped) when the screenshot tool or mounting is not available.
set -uo pipefail
kestrum=$1 shim=$2 firmware=$3 tools=$4 out=$5
shot=$tools/screenshot-x11
[ -x "$shot" ] || { echo "skipped: $shot not found"; exit 77; }
case $out in */save-e2e) ;; *) echo "refusing OUT_DIR $out"; exit 2 ;; esac
unshare -m --propagation private true 2>/dev/null || { echo "skipped: no private mount namespace"; exit 77; }
for d in "$out"/*/; do mountpoint -q "$d" && { echo "$d is mounted"; exit 2; }; done
rm -rf "$out"
mkdir -p "$out/accepted"
printf 1 >"$out/accepted/KestrumAccepted.txt"
export SOURCE_DATE_EPOCH=1700000000 GDK_SCALE=1 GDK_DPI_SCALE=1
# The save dialog's recent-files list and settings stay in the output folder.
export XDG_DATA_HOME="$out/xdg-data" XDG_CONFIG_HOME="$out/xdg-config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
old='the report of yesterday'

cat >"$out/save.sh" <<'SCRIPT'
set -e
wait_window() {
    local i id
    for i in $(seq 1 75); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}
point_into() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 0.3
}
wid=$(xdotool search --sync --onlyvisible --name '^Kestrum - Firmware SBOM Scanner$' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
sleep 1
# "Save CycloneDX SBOM" (left 194, width 190, content top 112, below the 78-pixel header).
xdotool mousemove $((X + 289)) $((Y + 207)) click 1
dlg=$(wait_window 'Save|save')
point_into "$dlg"
xdotool key ctrl+a
xdotool type --delay 40 "${SAVE_NAME:-new-sbom.json}"
sleep 0.3
xdotool key Return
if [ -n "${SAVE_CONFIRM:-}" ]; then
    ask=$(wait_window '^Confirm Save As$')
    sleep 0.5
    point_into "$ask"
    xdotool key Return
fi
box=$(wait_window '^Kestrum$')
sleep 0.5
point_into "$box"
xdotool key Return
sleep 0.5
SCRIPT

# One run in folder DIR (already prepared), or with the working folder
# (where the save dialog opens) FOLDER; the box texts go to DIR.log.
run_in() {
    local dir=$1 folder=${2:-$1}
    (cd "$folder" && APPDATA="$out/accepted" LD_PRELOAD="$shim" KESTRUM_MESSAGE_LOG="$dir.log" \
        SAVE_NAME="${SAVE_NAME:-}" SAVE_CONFIRM="${SAVE_CONFIRM:-}" \
        "$shot" "$dir.png" --size 1100x900 --delay 3 --script "$out/save.sh" -- "$kestrum" "$firmware") \
        >"$dir.run" 2>&1
}
export -f run_in
export out shim kestrum firmware shot

for case in room read-only full; do
    dir=$out/$case
    mkdir -p "$dir"
    # The mounts exist only inside this namespace and vanish with it.
    unshare -m --propagation private bash -c '
        dir=$1 case=$2 old=$3
        mount -t tmpfs -o size=256k,mode=0755 tmpfs "$dir" || exit 3
        printf "%s" "$old" >"$dir/weather-node.elf-sbom.json"
        case $case in
        read-only) mount -o remount,ro "$dir" || exit 3 ;;
        full) dd if=/dev/zero of="$dir/filler" bs=4k 2>/dev/null; true ;;
        esac
        run_in "$dir"
        rc=$?
        ls -A "$dir" >"$dir.files"
        cat "$dir/weather-node.elf-sbom.json" >"$dir.old"
        [ -f "$dir/new-sbom.json" ] && head -c 1 "$dir/new-sbom.json" >"$dir.first"
        exit $rc
    ' _ "$dir" "$case" "$old" || fail "$case: the run failed ($?): $(tail -n3 "$dir.run" 2>/dev/null)"
    msgs=$(cat "$dir.log" 2>/dev/null)
    [ "$(cat "$dir.old" 2>/dev/null)" = "$old" ] || fail "$case: the report already there was changed"
    if [ "$case" = room ]; then
        case $msgs in "Saved to"*new-sbom.json*) ;; *) fail "room: the box said: $msgs" ;; esac
        [ "$(cat "$dir.first" 2>/dev/null)" = "{" ] || fail "room: no SBOM was saved"
        continue
    fi
    [ "$msgs" = "That file could not be written."$'\n'"--" ] || fail "$case: the box said: $msgs"
    case $msgs in *"Saved to"*) fail "$case: a box said Saved to" ;; esac
    want="weather-node.elf-sbom.json"
    [ "$case" = full ] && want="filler"$'\n'"weather-node.elf-sbom.json"
    [ "$(sort "$dir.files")" = "$want" ] || fail "$case: files left: $(tr '\n' ' ' <"$dir.files")"
done
for dev in /dev/null /dev/full; do
    [ -c "$dev" ] || { fail "$dev is not a character device before the run"; continue; }
    [ -e "$dev.json" ] && { fail "$dev.json exists before the run"; continue; }
    dir=$out/device-${dev#/dev/}
    mkdir -p "$dir"
    # The dialog opens on /dev, so the bare name is typed (typed folders
    # suffer from the dialog completing them while typing).
    SAVE_NAME=${dev#/dev/} SAVE_CONFIRM=1 run_in "$dir" /dev || fail "$dev: the run failed: $(tail -n3 "$dir.run" 2>/dev/null)"
    msgs=$(cat "$dir.log" 2>/dev/null)
    ask="${dev#/dev/} already exists."$'\n'"Do you want to replace it?"$'\n'"--"
    if [ "$dev" = /dev/null ]; then
        [ "$msgs" = "$ask"$'\n'"Saved to"$'\n\n'"/dev/null"$'\n'"--" ] || fail "$dev: the boxes said: $msgs"
    else
        [ "$msgs" = "$ask"$'\n'"That file could not be written."$'\n'"--" ] || fail "$dev: the boxes said: $msgs"
    fi
    [ -c "$dev" ] || fail "$dev is no longer a character device"
    if [ -e "$dev.json" ]; then
        fail "$dev: $dev.json was made"
        [ -f "$dev.json" ] && rm -f "$dev.json"  # the regular file this run made
    fi
done
[ $fails -eq 0 ] && echo "all save cases passed"
exit $((fails > 0))
