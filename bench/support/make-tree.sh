#!/usr/bin/env bash
# Writes the benchmark tree the volume benchmarks copy into their images:
# FILES files of 100 to 3,000 bytes (or MIN to MAX) in folders of 1,000
# ("Folder 000" ...).
# One awk run writes every file (a process per file would take longer than
# the copy itself); the bytes come from a block of random text.
# Usage: make-tree.sh TREE FILES [MIN MAX]
set -euo pipefail
tree=${1:?tree folder}
files=${2:?file count}
min=${3:-100}
max=${4:-3000}
folders=$(( (files + 999) / 1000 ))
block=$(mktemp)
trap 'rm -f "$block"' EXIT
# Base64 of n bytes is 4n/3 characters: room for the largest file from any
# of the first 1,000 offsets.
head -c $(( (max + 1000) * 3 / 4 + 3072 )) /dev/urandom | base64 -w0 > "$block"
awk -v root="$tree" -v files="$files" -v folders="$folders" -v min="$min" -v span=$((max - min + 1)) '
  { block = $0 }
  END {
    n = 0
    for (f = 0; f < folders; ++f) {
      dir = sprintf("%s/Folder %03d", root, f)
      system("mkdir -p \"" dir "\"")
      for (i = 0; i < 1000 && n < files; ++i) {
        name = sprintf("%s/file %d with a long name.dat", dir, i)
        size = min + (n * 7919) % span
        printf "%s", substr(block, 1 + (n * 31) % 1000, size) > name
        close(name)
        ++n
      }
    }
  }' "$block"
