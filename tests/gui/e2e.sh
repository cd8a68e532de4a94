#!/usr/bin/env bash
# End-to-end runs of the real window on a private Xvfb display:
#   1. a scan given on the command line, with the privacy marker in place:
#      pixel colours at the positions the page fixes, then "Save CycloneDX
#      SBOM" through the save dialog, compared with the writer's own output;
#      hover over the drop zone; one wheel notch;
#   2. a first start without the marker: the notice comes first, and
#      dismissing it leaves the one-byte marker;
#   3. a file that is no ELF image: the scan's warning, the failed state,
#      then a click on the drop zone and a file chosen in the open dialog.
# Screenshots are left in OUT_DIR (scan.png, empty.png, failed.png, ...).
#
#   e2e.sh KESTRUM FIXTURE_TOOL TOOLS_DIR OUT_DIR
# Exits 77 (skipped) when the screenshot tool is not there.
set -uo pipefail
kestrum=$1 fixtures=$2 tools=$3 out=$4
shot=$tools/screenshot-x11
if [ ! -x "$shot" ]; then
    echo "skipped: $shot not found"
    exit 77
fi
case $out in */e2e) ;; *) echo "refusing OUT_DIR $out"; exit 2 ;; esac
kestrum=$(realpath "$kestrum") fixtures=$(realpath "$fixtures") out=$(realpath -m "$out")
rm -rf "$out"
mkdir -p "$out"
export SOURCE_DATE_EPOCH=1700000000
export GDK_SCALE=1 GDK_DPI_SCALE=1
# The file dialogs' recent-files list and settings stay in the output folder.
export XDG_DATA_HOME="$out/xdg-data" XDG_CONFIG_HOME="$out/xdg-config"
fails=0
W=0  # client width, read from the first screenshot
list_row=83  # first row of the open dialog's file list, from its top
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

"$fixtures" "$out" >"$out/fixtures.txt" || { echo "fixture tool failed"; exit 1; }
cat "$out/fixtures.txt"
mkdir -p "$out/accepted" "$out/first"
printf 1 >"$out/accepted/KestrumAccepted.txt"

# Colour of one pixel as RRGGBB.
px() { convert "$1" -format '%[hex:p{'"$2"','"$3"'}]' info: 2>/dev/null | cut -c1-6; }
expect_px() {  # name png x y RRGGBB
    local got
    got=$(px "$2" "$3" "$4")
    [ "$got" = "$5" ] || fail "$1 at ($3,$4): $got, expected $5"
}
# How many pixels of a rectangle have a colour.
count_px() {  # png WxH+X+Y RRGGBB
    convert "$1" -crop "$2" +repage txt:- 2>/dev/null | grep -ci "#$3"
}

# Helpers for the driving scripts (run by screenshot-x11 with DISPLAY set).
cat >"$out/lib.sh" <<'EOF'
# Waits (at most 10 s) for a visible window whose title matches, prints its id.
wait_window() {
    local i id
    for i in $(seq 1 50); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}
main_window() { wait_window '^Kestrum - Firmware SBOM Scanner$'; }
# Moves the pointer into a window (keys go to the window under it).
point_into() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 0.3
}
EOF

# --- 1. a scan with several components and groups -------------------------
cat >"$out/scan.sh" <<EOF
set -e
. "$out/lib.sh"
wid=\$(main_window)
eval "\$(xdotool getwindowgeometry --shell "\$wid")"
echo "main window at \$X,\$Y size \${WIDTH}x\${HEIGHT}" >"$out/geometry.txt"
sleep 1
import -window root "$out/scan.png"
# Hover over the drop zone, one wheel notch down (60 pixels) and back.
xdotool mousemove \$((X + 700)) \$((Y + 600))
sleep 0.3
xdotool mousemove \$((X + 500)) \$((Y + 140))
sleep 1.2
import -window root "$out/hover.png"
xdotool click 5
sleep 1.2
import -window root "$out/wheel.png"
xdotool click 4
sleep 1.2
# "Save CycloneDX SBOM": left 194, width 190, content top 112 (+78).
xdotool mousemove \$((X + 289)) \$((Y + 207)) click 1
dlg=\$(wait_window 'Save|save')
point_into "\$dlg"
import -window root "$out/save-dialog.png"
# The dialog opens on the working folder: a bare name lands there. (Typed
# paths suffer from the dialog completing folder names while typing.)
xdotool key ctrl+a
xdotool type --delay 40 saved.json
sleep 0.3
xdotool key Return
ok=\$(wait_window '^Kestrum$')
import -window root "$out/saved-box.png"
point_into "\$ok"
xdotool key Return
sleep 0.5
EOF
mkdir -p "$out/scan"
cp "$out/rich.elf" "$out/scan/"
(cd "$out/scan" && APPDATA="$out/accepted" "$shot" "$out/after-save.png" --size 1100x900 --delay 3 \
    --script "$out/scan.sh" -- "$kestrum" "$out/scan/rich.elf") >"$out/run1.log" 2>&1 ||
    fail "scan run: $(tail -n3 "$out/run1.log")"
cat "$out/geometry.txt" 2>/dev/null

png=$out/scan.png
if [ -f "$png" ]; then
    # Client width: the header band runs across it.
    W=$(convert "$png" -crop 1100x1+0+40 +repage txt:- | grep -i '#020C40' | tail -n1 | cut -d, -f1)
    W=$((W + 1))
    echo "client width $W"
    [ "$W" -gt 900 ] || fail "client width $W"
    expect_px "header band" "$png" 300 5 020C40
    expect_px "header band" "$png" 300 75 020C40
    expect_px "header underline" "$png" 300 76 2C2BEB
    expect_px "header underline" "$png" 300 77 2C2BEB
    expect_px "page background" "$png" 10 300 FAFAFC
    expect_px "page background" "$png" 300 78 FAFAFC
    expect_px "logo ring" "$png" 33 40 FFFFFF
    expect_px "logo dot" "$png" 45 39 2C2BEB
    # Drop zone: rows 98 to 176, dotted grey border, white inside.
    n=$(count_px "$png" "1x70+26+102" CDD3DD)
    [ "$n" -ge 20 ] && [ "$n" -le 60 ] || fail "drop-zone left border: $n dotted pixels of 70"
    n=$(count_px "$png" "300x1+100+98" CDD3DD)
    [ "$n" -ge 90 ] && [ "$n" -le 240 ] || fail "drop-zone top border: $n dotted pixels of 300"
    expect_px "drop-zone fill" "$png" 40 110 FFFFFF
    expect_px "drop-zone outside" "$png" 20 110 FAFAFC
    # Components panel at client row 298: rows at 343 + 30 i.
    expect_px "section-label bar" "$png" 27 286 2C2BEB
    expect_px "heading separator" "$png" 300 329 E4E7EE
    expect_px "first row, no band" "$png" $((W - 40)) 345 FFFFFF
    expect_px "second row band" "$png" $((W - 40)) 365 FBFCFE
    expect_px "second row band" "$png" $((W - 40)) 391 FBFCFE
    expect_px "third row, no band" "$png" $((W - 40)) 405 FFFFFF
    # FreeRTOS (0.95): three filled dots; Mbed TLS (0.55): one.
    for k in 0 1 2; do expect_px "row 0 dot $k" "$png" $((W - 100 + 12 * k)) 347 2C2BEB; done
    expect_px "row 2 dot 0" "$png" $((W - 100)) 407 2C2BEB
    expect_px "row 2 dot 1" "$png" $((W - 88)) 407 DFE3EA
    expect_px "row 2 dot 2" "$png" $((W - 76)) 407 DFE3EA
    # Not-attributed panel: 5 components put it at client row 534.
    expect_px "first group's bar" "$png" 330 578 8E8EF5
    expect_px "first group's bar end" "$png" $((318 + W - 352 - 1)) 578 8E8EF5
    expect_px "after the first bar" "$png" $((318 + W - 352 + 1)) 578 FFFFFF
    expect_px "second group's bar" "$png" 330 600 E7EAF2
else
    fail "no screenshot of the scan"
fi

png=$out/hover.png
if [ -f "$png" ]; then
    expect_px "hot drop-zone fill" "$png" 40 110 F4F6FE
    n=$(count_px "$png" "1x70+26+102" 2C2BEB)
    [ "$n" -ge 20 ] && [ "$n" -le 60 ] || fail "hot drop-zone border: $n dotted accent pixels of 70"
else
    fail "no screenshot of the hover"
fi
png=$out/wheel.png
if [ -f "$png" ]; then
    expect_px "header stays" "$png" 300 40 020C40
    expect_px "section-label bar, 60 up" "$png" 27 226 2C2BEB
    expect_px "heading separator, 60 up" "$png" 300 269 E4E7EE
    expect_px "components panel, 60 up" "$png" 27 286 FFFFFF
else
    fail "no screenshot after the wheel"
fi

"$fixtures" sbom "$out/scan/rich.elf" "$out/expected.json" || fail "reference SBOM"
if [ -f "$out/scan/saved.json" ]; then
    cmp "$out/scan/saved.json" "$out/expected.json" || fail "saved SBOM differs from the writer's output"
else
    fail "the save dialog wrote nothing"
fi

# --- 2. first start: the notice, then the marker ---------------------------
cat >"$out/first.sh" <<EOF
set -e
. "$out/lib.sh"
box=\$(wait_window '^Privacy - Kestrum$')
if xdotool search --onlyvisible --name '^Kestrum - Firmware SBOM Scanner$' >/dev/null 2>&1; then
    echo visible >"$out/main-before-notice.txt"
fi
sleep 0.5
import -window root "$out/notice.png"
point_into "\$box"
xdotool key Return
main_window >/dev/null
sleep 1
EOF
APPDATA="$out/first" "$shot" "$out/empty.png" --size 1100x900 --delay 2 --script "$out/first.sh" \
    -- "$kestrum" >"$out/run2.log" 2>&1 || fail "first-start run: $(tail -n3 "$out/run2.log")"
[ -e "$out/main-before-notice.txt" ] && fail "main window shown before the notice was dismissed"
if [ -f "$out/first/KestrumAccepted.txt" ]; then
    [ "$(od -An -tx1 "$out/first/KestrumAccepted.txt" | tr -d ' \n')" = 31 ] || fail "marker is not the byte 1"
else
    fail "no marker after the notice"
fi
[ -f "$out/empty.png" ] && expect_px "empty window page" "$out/empty.png" 10 300 FAFAFC

# --- 3. a file that is no ELF image ----------------------------------------
cat >"$out/failed.sh" <<EOF
set -e
. "$out/lib.sh"
box=\$(wait_window '^Kestrum$')
sleep 0.5
import -window root "$out/failed-warning.png"
point_into "\$box"
xdotool key Return
wid=\$(main_window)
eval "\$(xdotool getwindowgeometry --shell "\$wid")"
xdotool mousemove \$((X + 700)) \$((Y + 600))
sleep 1
import -window root "$out/failed.png"
# A click on the drop zone opens the file dialog; the chosen file is scanned.
xdotool mousemove \$((X + 500)) \$((Y + 140)) click 1
dlg=\$(wait_window '^Choose a firmware .elf$')
sleep 1
import -window root "$out/open-dialog.png"
# The dialog opens on the working folder, where the first filter shows
# rich.elf alone: open it from the list.
eval "\$(xdotool getwindowgeometry --shell "\$dlg")"
xdotool mousemove \$((X + 300)) \$((Y + $list_row)) click --repeat 2 --delay 80 1
sleep 2
EOF
mkdir -p "$out/pick"
cp "$out/rich.elf" "$out/not-firmware.bin" "$out/pick/"
(cd "$out/pick" && APPDATA="$out/accepted" "$shot" "$out/rescan.png" --size 1100x900 --delay 2 --script "$out/failed.sh" \
    -- "$kestrum" not-firmware.bin) >"$out/run3.log" 2>&1 || fail "failed-scan run: $(tail -n3 "$out/run3.log")"
if [ -f "$out/failed.png" ]; then
    expect_px "failed scan: no dots" "$out/failed.png" $((W - 100)) 347 FFFFFF
    expect_px "failed scan: save button disabled" "$out/failed.png" 300 190 ECEFF4
else
    fail "no screenshot of the failed scan"
fi
if [ -f "$out/rescan.png" ]; then
    expect_px "file from the dialog: first dot" "$out/rescan.png" $((W - 100)) 347 2C2BEB
    expect_px "file from the dialog: save button enabled" "$out/rescan.png" 300 190 D3D8E2
else
    fail "no screenshot after the open dialog"
fi

# --- 4. a folder in the marker's place, and an empty path argument ----------
#     The folder counts as acknowledgement; the empty path starts no scan.
mkdir -p "$out/folder-marker/KestrumAccepted.txt"
cat >"$out/quiet.sh" <<EOF
. "$out/lib.sh"
main_window >/dev/null || true
sleep 1.5
xdotool search --onlyvisible --name '^(Privacy - )?Kestrum$' >"$out/quiet-boxes.txt" 2>/dev/null || true
EOF
APPDATA="$out/folder-marker" "$shot" "$out/quiet.png" --size 1100x900 --delay 2 --script "$out/quiet.sh" \
    -- "$kestrum" "" >"$out/run4.log" 2>&1 || fail "quiet run: $(tail -n3 "$out/run4.log")"
[ -s "$out/quiet-boxes.txt" ] && fail "a message box came up with a folder as marker and an empty path"
if [ -f "$out/quiet.png" ]; then
    expect_px "no scan: save button disabled" "$out/quiet.png" 300 190 ECEFF4
else
    fail "no screenshot of the quiet start"
fi

# --- 5. resized to 32767 x 32767 and back ----------------------------------
#     The largest size X allows: the back buffer covers what is redrawn, not
#     the whole client area (which would be 4 GiB), and the window paints as
#     before once it is back to its size.
cat >"$out/huge.sh" <<EOF
set -e
. "$out/lib.sh"
wid=\$(main_window)
xdotool windowsize "\$wid" 32767 32767
sleep 2
eval "\$(xdotool getwindowgeometry --shell "\$wid")"
echo "\${WIDTH}x\${HEIGHT}" >"$out/huge-size.txt"
xdotool windowsize "\$wid" 1000 760
sleep 1.5
grep VmHWM /proc/\$APP_PID/status >"$out/huge-hwm.txt"
EOF
mkdir -p "$out/huge"
cp "$out/rich.elf" "$out/huge/"
(cd "$out/huge" && APPDATA="$out/accepted" "$shot" "$out/huge.png" --size 1100x900 --delay 3 \
    --script "$out/huge.sh" -- "$kestrum" "$out/huge/rich.elf") >"$out/run5.log" 2>&1 ||
    fail "resize run (the window must survive 32767 x 32767): $(tail -n3 "$out/run5.log")"
[ "$(cat "$out/huge-size.txt" 2>/dev/null)" = 32767x32767 ] ||
    fail "the window was not made 32767 x 32767: $(cat "$out/huge-size.txt" 2>/dev/null)"
hwm=$(awk '{ print $2 }' "$out/huge-hwm.txt" 2>/dev/null)
echo "peak memory at 32767 x 32767: ${hwm:-?} kB"
[ -n "$hwm" ] && [ "$hwm" -lt 524288 ] || fail "peak memory ${hwm:-?} kB at 32767 x 32767 (at most 512 MiB)"
if [ -f "$out/huge.png" ]; then
    expect_px "header band after the resize" "$out/huge.png" 300 5 020C40
    expect_px "page background after the resize" "$out/huge.png" 10 300 FAFAFC
else
    fail "no screenshot after the resize"
fi

if [ "$fails" -ne 0 ]; then
    echo "$fails check(s) failed; screenshots in $out"
    exit 1
fi
echo "all window checks passed; screenshots in $out"
