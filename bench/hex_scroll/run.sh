#!/usr/bin/env bash
# Scrolling a 1 TiB disk as the hex control paints it, against xxd over the
# same ranges; typed bytes undone one by one.
# Usage: run.sh BUILD_DIR [WORK_DIR]   (BUILD_DIR: build/host-release)
set -euo pipefail
build=${1:?build folder}
work=${2:-$(mktemp -d)}
bench=$build/bench/hex_scroll/hex_scroll_bench
disk=$work/tib.img
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

truncate -s 1T "$disk"
head -c 1048576 /dev/urandom | dd of="$disk" bs=1M seek=0 conv=notrunc status=none

echo "== ours"
"$bench" "$disk" pages 1
echo "== xxd -s 0 -l 1GiB (the page-downs' bytes)"
t0=$(now); xxd -s 0 -l 1073741824 "$disk" > /dev/null; t1=$(now)
xxd=$(calc "$t1 - $t0")
printf 'xxd: %.2f s: %.1f MB/s\n' "$xxd" "$(calc "1073741824 / $xxd / 1000000")"
echo "== xxd -s RANDOM -l 640, 200 times (thumb jumps, one process each)"
t0=$(now)
for i in $(seq 1 200); do
  xxd -s $(( (RANDOM * 32768 + RANDOM) * 16 * 1024 )) -l 640 "$disk" > /dev/null
done
t1=$(now)
printf 'xxd jumps: %.3f ms a jump\n' "$(calc "($t1 - $t0) * 1000 / 200")"
echo "== undo"
"$bench" "$disk" undo 100000
rm -f "$disk"
