#!/usr/bin/env bash
# The layers of docs/architecture.md held against every `#include "..."` of
# the product's sources: a file includes only its own layer and the layers
# below it, the layer apart (w32/) includes nothing of the others and only
# the front ends include it, and no two modules (a.h with a.cpp) include
# each other, directly or round a longer circle. The tests, benchmarks and
# fuzz targets may include anything and are not read.
#
#   tests/check_layers.sh [SOURCE_DIR]
#
# Prints every include against the layers and every circle, and fails if
# there is one. The includes below are known exceptions, each waiting for a
# rework of its own; a new one fails until it is fixed or listed here with
# its reason.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# includer included: why it is allowed for now
exceptions='
report/formats.cpp evidence/extended_report.h: the writers run the extended text and HTML reports until those become evidence stages printed by the one writer per format
report/sbom_model.cpp evidence/extended.h: the SBOM model re-runs the extended analysis until the driver hands the writers its findings
evidence/extended.h core/scan.h: the extended analysis reads the scan record until it runs as stages of the driver
evidence/extended.cpp core/scan_input.h: the extended analysis reads the inputs the driver read until it runs as stages of the driver
evidence/ext_scan.h core/image_file.h: the byte walk is fed by the file stage of the driver until it runs as a stage of it
evidence/extended_report.h core/scan.h: the extended reports print the scan record until they are the writers of the findings
evidence/extended_report.h report/sbom.h: the extended reports share the SBOM subject until they are the writers of the findings
evidence/extended_report.cpp core/scan_input.h: the extended reports say what was read until they are the writers of the findings
evidence/extended_report.cpp report/report.h: the extended HTML report uses the page of the HTML writer until it is that writer
evidence/extended_report.cpp report/timestamp.h: the extended reports stamp themselves until they are the writers of the findings
core/scan_input.cpp core/scan.h: the extended inputs fill the scan record until the driver runs them as a stage
'

table=$(awk '/^```layers$/ { on = 1; next } on && /^```$/ { exit } on' docs/architecture.md)
[ -n "$table" ] || { echo "check_layers: no \`\`\`layers block in docs/architecture.md" >&2; exit 2; }
folders=$(echo "$table" | cut -d: -f2 | tr ' ' '\n' | grep '/$' || true)

# Every product source, then its includes: "file included".
files=$(for d in $folders; do [ -d "$d" ] && find "$d" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \); done | sort)
includes=$(for f in $files; do
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f" | sed "s|^|$f |"
done)

awk -v table="$table" -v files="$files" -v exceptions="$exceptions" '
function dirname(p) { return sub(/\/[^\/]*$/, "", p) ? p : "" }
function basename(p) { sub(/.*\//, "", p); return p }
function layer_of(p,    best, len, k) {
    if (p in file_layer) return file_layer[p]
    best = -1; len = 0
    for (k in folder_layer)
        if (substr(p, 1, length(k)) == k && length(k) > len) { best = folder_layer[k]; len = length(k) }
    return best
}
function resolve(from, inc,    d, c) {
    if (inc in is_file || inc in file_layer) return inc
    d = dirname(from)
    c = d == "" ? inc : d "/" inc
    if (c in is_file) return c
    if (basename(inc) == inc && by_base[inc] != "" && by_base[inc] != "?") return by_base[inc]
    return ""
}
function module(p) { sub(/\.(c|cpp|h)$/, "", p); return p }
BEGIN {
    n = split(table, rows, "\n")
    layers = 0
    for (i = 1; i <= n; i++) {
        if (rows[i] !~ /:/) continue
        name = rows[i]; sub(/:.*/, "", name)
        rest = rows[i]; sub(/^[^:]*:/, "", rest)
        layer_name[layers] = name
        if (name == "apart") apart = layers
        m = split(rest, paths, " ")
        for (j = 1; j <= m; j++) {
            if (paths[j] ~ /\/$/) folder_layer[paths[j]] = layers
            else file_layer[paths[j]] = layers
        }
        layers++
    }
    if (apart == "") apart = -1
    top = apart == layers - 1 ? layers - 2 : layers - 1
    n = split(files, list, "\n")
    for (i = 1; i <= n; i++) {
        is_file[list[i]] = 1
        b = basename(list[i])
        twice = b in by_base
        by_base[b] = twice ? "?" : list[i]
    }
    n = split(exceptions, ex, "\n")
    for (i = 1; i <= n; i++) {
        if (ex[i] == "") continue
        split(ex[i], w, " ")
        sub(/:$/, "", w[2])
        excepted[w[1] " " w[2]] = 1
    }
    bad = 0
}
{
    from = $1; inc = $2
    to = resolve(from, inc)
    if (to == "") { printf "%s: includes \"%s\", which is no file of the layers\n", from, inc; bad++; next }
    lf = layer_of(from); lt = layer_of(to)
    if (lt < 0) { printf "%s: includes %s, which is in no layer\n", from, to; bad++; next }
    key = from " " to
    if (key in excepted) { used[key] = 1; next }
    wrong = ""
    if (lf == apart && lt != apart) wrong = "the layer apart includes nothing of the others"
    else if (lt == apart && lf != apart && lf != top) wrong = "only the front ends include the layer apart"
    else if (lt != apart && lf != apart && lt > lf) wrong = "an include upwards"
    if (wrong != "") {
        printf "%s (%s) includes %s (%s): %s\n", from, layer_name[lf], to, layer_name[lt], wrong
        bad++
    }
    a = module(from); b = module(to)
    if (a != b && !((a " " b) in edge)) {
        edge[a " " b] = 1
        out[a] = out[a] " " b
        node[a] = 1; node[b] = 1
    }
}
END {
    # Circles: the modules that reach each other, each set reported once.
    for (s in node) {
        delete seen
        seen[s] = 1; q[1] = s; head = 1; tail = 1
        while (head <= tail) {
            u = q[head++]
            k = split(out[u], nb, " ")
            for (j = 1; j <= k; j++) if (!(nb[j] in seen)) { seen[nb[j]] = 1; q[++tail] = nb[j] }
        }
        for (t in seen) reach[s " " t] = 1
    }
    for (s in node) {
        if (s in placed) continue
        set = s; count = 1
        for (t in node)
            if (t != s && !(t in placed) && ((s " " t) in reach) && ((t " " s) in reach)) {
                set = set ", " t; count++; placed[t] = 1
            }
        placed[s] = 1
        if (count > 1) { printf "circle between modules: %s\n", set; bad++ }
    }
    for (k in excepted) if (!(k in used)) printf "note: the exception \"%s\" no longer occurs: remove it\n", k
    if (bad) { printf "%d include(s) against the layers of docs/architecture.md\n", bad; exit 1 }
}' <<<"$includes"
