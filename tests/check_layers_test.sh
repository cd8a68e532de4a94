#!/usr/bin/env bash
# check_layers.sh on small made-up trees: it passes a tree that keeps the
# layers, and fails, naming the include, on each way of breaking them.
#   check_layers_test.sh SOURCE_DIR
set -euo pipefail
check=$1/tests/check_layers.sh
work=$(mktemp -d /tmp/kestrum-layers.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_layers_test: $*" >&2; exit 1; }

# A tree of three layers and a layer apart, every include downwards.
make_tree() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"/{docs,low,mid,top,w32}
    printf '%s\n' '# Layers' '```layers' 'low: low/ mid/shared.h' 'mid: mid/' 'top: top/' 'apart: w32/' '```' \
        >"$work/tree/docs/architecture.md"
    printf '#pragma once\n' >"$work/tree/low/a.h"
    printf '#include "low/a.h"\n' >"$work/tree/low/a.cpp"
    printf '#include "low/a.h"\n' >"$work/tree/low/b.cpp"
    printf '#pragma once\n#include "low/a.h"\n' >"$work/tree/mid/shared.h"
    printf '#pragma once\n#include "low/a.h"\n' >"$work/tree/mid/m.h"
    printf '#include "mid/m.h"\n#include "mid/shared.h"\n' >"$work/tree/mid/m.cpp"
    printf '#pragma once\n' >"$work/tree/w32/w.h"
    printf '#include "w.h"\n' >"$work/tree/w32/w.cpp"
    printf '#include "mid/m.h"\n#include "w.h"\n#include <stdio.h>\n' >"$work/tree/top/t.cpp"
}

make_tree
"$check" "$work/tree" >"$work/out" 2>&1 || { cat "$work/out"; fail "a tree that keeps the layers fails"; }

# file, line added to it, what the message must say
cases=(
    'low/a.cpp|#include "mid/m.h"|low/a.cpp (low) includes mid/m.h (mid): an include upwards'
    'mid/m.cpp|#include "top/t.cpp"|mid/m.cpp (mid) includes top/t.cpp (top): an include upwards'
    'mid/shared.h|#include "mid/m.h"|mid/shared.h (low) includes mid/m.h (mid): an include upwards'
    'w32/w.cpp|#include "low/a.h"|the layer apart includes nothing of the others'
    'mid/m.cpp|#include "w.h"|only the front ends include the layer apart'
    'mid/m.cpp|#include "mid/gone.h"|includes "mid/gone.h", which is no file of the layers'
    'low/a.h|#include "low/b.h"|circle between modules'
    'low/a.cpp|  #  include "mid/m.h" // spaced|an include upwards'
)
for c in "${cases[@]}"; do
    IFS='|' read -r file line want <<<"$c"
    make_tree
    [ "$file" != low/a.h ] || printf '#pragma once\n#include "low/a.h"\n' >"$work/tree/low/b.h"
    echo "$line" >>"$work/tree/$file"
    if "$check" "$work/tree" >"$work/out" 2>&1; then fail "passes with $line in $file"; fi
    grep -qF "$want" "$work/out" || { cat "$work/out"; fail "with $line in $file: no \"$want\""; }
done
echo "check_layers_test: ${#cases[@]} broken trees refused"
