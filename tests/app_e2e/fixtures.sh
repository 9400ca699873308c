#!/usr/bin/env bash
# The demo disk (two FAT partitions) and its device map, as tools/run gives
# them to the program.
set -euo pipefail
out=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# make-demo-disk writes below its own tree's build/: run a copy of it in a
# scratch tree, so that nothing of the real tree is touched.
mkdir -p "$work/tools"
cp "$src/tools/make-demo-disk" "$work/tools/"
"$work/tools/make-demo-disk" >/dev/null
rm -rf "$out" && mkdir -p "$out"
cp "$work/build/demo/demo-disk.img" "$work/build/demo/demo.map" "$out/"
