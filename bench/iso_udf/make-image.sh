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
head -c 4096 /dev/urandom | base64 -w0 > "$work/block"
awk -v root="$work/tree" -v files="$files" -v folders="$folders" '
  { block = $0 }
  END {
    n = 0
    for (f = 0; f < folders; ++f) {
      dir = sprintf("%s/Folder %03d", root, f)
      system("mkdir -p \"" dir "\"")
      for (i = 0; i < 1000 && n < files; ++i) {
        name = sprintf("%s/file %d with a long name.dat", dir, i)
        size = 100 + (n * 7919) % 2900
        printf "%s", substr(block, 1 + (n * 31) % 1000, size) > name
        close(name)
        ++n
      }
    }
  }' "$work/block"
xorriso -as mkisofs -quiet -J -o "$dir/iso.iso" "$work/tree" >/dev/null 2>&1
genisoimage -quiet -udf -o "$dir/udf.iso" "$work/tree" 2>/dev/null
echo "$dir: iso.iso and udf.iso with $files files in $folders folders"
