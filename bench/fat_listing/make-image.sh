#!/usr/bin/env bash
# Makes the benchmark volume: a 768 MiB FAT32 image (1 KiB clusters) holding
# about 100,000 files of 100 to 3,000 bytes in 100 folders of 1,000 files,
# copied in by mcopy. Usage: make-image.sh IMAGE [FILES]
set -euo pipefail
image=${1:?image path}
files=${2:-100000}
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folders=$(( (files + 999) / 1000 ))
"$(dirname "$0")/../support/make-tree.sh" "$work/tree" "$files"
rm -f "$image"
mkfs.fat -C -F 32 -s 2 -n BENCH "$image" $((768 * 1024)) >/dev/null
mcopy -s -i "$image" "$work/tree/"* ::
echo "$image: $files files in $folders folders"
