#!/bin/sh
# Runs the list sort benchmark under wine and compares its row order and its
# time with LC_ALL=C sort -r of the same names. Build win64 first.
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
out=${TMPDIR:-/tmp}/list_sort_bench
mkdir -p "$out"
"$here/tools/wine-run" "$here/build/win64/bench/list_sort/list_sort_bench.exe" \
    "$(winepath -w "$out/names.txt" 2>/dev/null || echo "Z:$out/names.txt" | tr / '\\')" \
    "$(winepath -w "$out/rows.txt" 2>/dev/null || echo "Z:$out/rows.txt" | tr / '\\')"
start=$(date +%s%N)
LC_ALL=C sort -r "$out/names.txt" > "$out/sorted.txt"
end=$(date +%s%N)
echo "LC_ALL=C sort -r: $(( (end - start) / 1000000 )) ms"
tr -d '\r' < "$out/rows.txt" | cmp - "$out/sorted.txt" && echo "row order equals sort -r"
