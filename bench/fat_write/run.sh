#!/usr/bin/env bash
# Times our writing of small files into a copy of a FAT image (by default
# the listing benchmark's: bench/fat_listing/make-image.sh, 100,000 files,
# whose folders and chains the check before the first write reads) beside
# one listing of it, and checks the result with fsck.fat -n (see README.md).
# Usage: run.sh BUILD_DIR IMAGE [FILES] (BUILD_DIR: build/host-release)
set -euo pipefail
build=${1:?build folder}
image=${2:?image}
files=${3:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp --sparse=always "$image" "$work/ours.img"
"$build/bench/fat_write/fat_write_bench" "$work/ours.img" "$files"
fsck.fat -n "$work/ours.img" > /dev/null && echo "fsck.fat -n: clean"
