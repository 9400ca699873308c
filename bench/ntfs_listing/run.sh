#!/usr/bin/env bash
# Times our listing and reading of every file against sleuthkit on the same
# image, and the memory our run needs (/usr/bin/time -v, package time).
# Usage: run.sh BUILD_DIR IMAGE  (BUILD_DIR: build/host-release)
set -euo pipefail
build=${1:?build folder}
image=${2:?image}
bench=$build/bench/ntfs_listing/ntfs_listing_bench
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

t0=$(now); /usr/bin/time -v "$bench" "$image" 2> "$build/ntfs_listing.time"; t1=$(now)
ours=$(calc "$t1 - $t0")
grep "Maximum resident" "$build/ntfs_listing.time"

t0=$(now); fls -r -p "$image" > /dev/null; t1=$(now)
fls=$(calc "$t1 - $t0")

out=$(mktemp -d)
t0=$(now); tsk_recover -a "$image" "$out" > /dev/null; t1=$(now)
rec=$(calc "$t1 - $t0")
rm -rf "$out"

printf 'ours (walk + read every file + scan): %.2f s\n' "$ours"
printf 'fls -r -p (list):                     %.2f s  ratio ours/fls %.2f\n' "$fls" "$(calc "$ours / $fls")"
printf 'tsk_recover -a (list + copy):         %.2f s  ratio ours/tsk_recover %.2f\n' "$rec" "$(calc "$ours / $rec")"
