#!/usr/bin/env bash
# Makes the benchmark discs from one tree of about 100,000 files of 100 to
# 3,000 bytes in 100 folders of 1,000: DIR/iso.iso (xorriso -as mkisofs -J)
# and DIR/udf.iso (genisoimage -udf). Usage: make-image.sh DIR [FILES]
set -euo pipefail
dir=${1:?folder for the images}
files=${2:-100000}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folders=$(( (files + 999) / 1000 ))
"$(dirname "$0")/../support/make-tree.sh" "$work/tree" "$files"
xorriso -as mkisofs -quiet -J -o "$dir/iso.iso" "$work/tree" >/dev/null 2>&1
genisoimage -quiet -udf -o "$dir/udf.iso" "$work/tree" 2>/dev/null
echo "$dir: iso.iso and udf.iso with $files files in $folders folders"
