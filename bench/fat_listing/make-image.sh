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
# One awk run writes every file (a process per file would take longer than
# the copy itself); the bytes come from a block of random text.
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
rm -f "$image"
mkfs.fat -C -F 32 -s 2 -n BENCH "$image" $((768 * 1024)) >/dev/null
mcopy -s -i "$image" "$work/tree/"* ::
echo "$image: $files files in $folders folders"
