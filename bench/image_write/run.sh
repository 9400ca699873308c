#!/usr/bin/env bash
# Our raw image against dd bs=1M, our compressed image (level 1) against
# gzip -1, on the same disk. Usage: run.sh BUILD_DIR DISK
# (BUILD_DIR: build/host-release; DISK from make-image.sh)
set -euo pipefail
build=${1:?build folder}
disk=${2:?disk image}
bench=$build/bench/image_write/image_write_bench
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
size() { stat -c %s "$1"; }

cat "$disk" > /dev/null # the same page cache for every run
t0=$(now); "$bench" "$disk" "$out/raw" 0 > /dev/null; t1=$(now)
raw=$(calc "$t1 - $t0")
rm -f "$out"/raw*
t0=$(now); dd if="$disk" of="$out/dd.img" bs=1M status=none; t1=$(now)
dd=$(calc "$t1 - $t0")
rm -f "$out/dd.img"
t0=$(now); "$bench" "$disk" "$out/packed" 1 > /dev/null; t1=$(now)
packed=$(calc "$t1 - $t0")
packedSize=$(size "$out/packed.001")
rm -f "$out"/packed*
t0=$(now); gzip -1 -c "$disk" > "$out/disk.gz"; t1=$(now)
gzip=$(calc "$t1 - $t0")
gzipSize=$(size "$out/disk.gz")

printf 'raw image:        %.2f s   dd bs=1M: %.2f s   speed ours/dd %.2f\n' "$raw" "$dd" "$(calc "$dd / $raw")"
printf 'zlib level 1:     %.2f s   gzip -1:  %.2f s   time ours/gzip %.2f\n' "$packed" "$gzip" "$(calc "$packed / $gzip")"
printf 'sizes:            %d bytes   gzip -1: %d bytes   size ours/gzip %.3f\n' "$packedSize" "$gzipSize" "$(calc "$packedSize / $gzipSize")"
