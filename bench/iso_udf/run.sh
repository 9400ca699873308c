#!/usr/bin/env bash
# Times our listing and reading of every file against `7zz x` on the same
# images. Usage: run.sh BUILD_DIR DIR  (BUILD_DIR: build/host-release; DIR
# from make-image.sh)
set -euo pipefail
build=${1:?build folder}
dir=${2:?image folder}
bench=$build/bench/iso_udf/iso_udf_bench
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
for image in "$dir/iso.iso" "$dir/udf.iso"; do
  t0=$(now); "$bench" "$image"; t1=$(now)
  ours=$(calc "$t1 - $t0")
  out=$(mktemp -d)
  t0=$(now); 7zz x -y -o"$out" "$image" > /dev/null; t1=$(now)
  zip=$(calc "$t1 - $t0")
  rm -rf "$out"
  printf '%s: ours (list + read every file) %.2f s, 7zz x %.2f s, ratio ours/7zz %.2f\n' \
    "$(basename "$image")" "$ours" "$zip" "$(calc "$ours / $zip")"
done
