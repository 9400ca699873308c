#!/usr/bin/env bash
# Times our listing and reading of every file against sleuthkit on the same
# image. Usage: run.sh BUILD_DIR IMAGE  (BUILD_DIR: build/host-release)
set -euo pipefail
build=${1:?build folder}
image=${2:?image}
bench=$build/bench/fat_listing/fat_listing_bench
now() { date +%s.%N; }

t0=$(now); "$bench" "$image"; t1=$(now)
ours=$(echo "$t1 - $t0" | bc)

t0=$(now); fls -r -p "$image" > /dev/null; t1=$(now)
fls=$(echo "$t1 - $t0" | bc)

out=$(mktemp -d)
t0=$(now); tsk_recover -a "$image" "$out" > /dev/null; t1=$(now)
rec=$(echo "$t1 - $t0" | bc)
rm -rf "$out"

printf 'ours (list + read every file): %.2f s\n' "$ours"
printf 'fls -r -p (list):             %.2f s  ratio ours/fls %.2f\n' "$fls" "$(echo "$ours / $fls" | bc -l)"
printf 'tsk_recover -a (list + copy): %.2f s  ratio ours/tsk_recover %.2f\n' "$rec" "$(echo "$ours / $rec" | bc -l)"
