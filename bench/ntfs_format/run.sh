#!/usr/bin/env bash
# Times our quick format of a sparse image against mkntfs -Q -F on the same
# image. Usage: run.sh BUILD_DIR [GIB]  (BUILD_DIR: build/host-release)
set -euo pipefail
build=${1:?build folder}
gib=${2:-4}
bench=$build/bench/ntfs_format/ntfs_format_bench
image=$(realpath -m "$build")/ntfs_format_bench.img
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

rm -f "$image"; truncate -s "${gib}G" "$image"
t0=$(now); "$bench" "$image"; t1=$(now)
ours=$(calc "$t1 - $t0")
ntfsfix -n "$image" > /dev/null

rm -f "$image"; truncate -s "${gib}G" "$image"
t0=$(now); mkntfs -q -Q -F "$image" 2> /dev/null; t1=$(now)
theirs=$(calc "$t1 - $t0")
rm -f "$image"

printf 'ours (quick format):  %.3f s\n' "$ours"
printf 'mkntfs -Q -F:         %.3f s  ratio ours/mkntfs %.2f\n' "$theirs" "$(calc "$ours / $theirs")"
