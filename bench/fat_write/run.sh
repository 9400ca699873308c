#!/usr/bin/env bash
# Times our writing of small files into a copy of a FAT image (by default
# the listing benchmark's: bench/fat_listing/make-image.sh, whose 100,000
# files the check before the first write reads the folders of) and checks
# the result with fsck.fat -n. Usage: run.sh BUILD_DIR IMAGE [FILES]
# (BUILD_DIR: build/host-release)
set -euo pipefail
build=${1:?build folder}
image=${2:?image}
files=${3:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp --sparse=always "$image" "$work/ours.img"
"$build/bench/fat_write/fat_write_bench" "$work/ours.img" "$files"
fsck.fat -n "$work/ours.img" > /dev/null && echo "fsck.fat -n: clean"
