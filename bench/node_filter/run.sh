#!/usr/bin/env bash
# Times the node benchmark against fls -r -p on the same image.
# Usage: run.sh BUILD_DIR IMAGE  (BUILD_DIR: build/host-release; IMAGE from make-image.sh)
set -euo pipefail
build=${1:?build folder}
image=${2:?image}
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
t0=$(now); fls -r -p "$image" > /dev/null; t1=$(now)
printf 'fls -r -p (list):          %.3f s\n' "$(calc "$t1 - $t0")"
"$build/bench/node_filter/node_filter_bench" "$image"
