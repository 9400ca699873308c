#!/usr/bin/env bash
# A small FAT12 floppy image with one file, made by mkfs.fat and mcopy.
set -euo pipefail
out=$1
rm -rf "$out" && mkdir -p "$out"
mkfs.fat -C -F 12 -n HARNESS "$out/floppy.img" 1440 >/dev/null
printf 'hello\r\n' > "$out/hello.txt"
MTOOLS_SKIP_CHECK=1 mcopy -i "$out/floppy.img" "$out/hello.txt" ::HELLO.TXT
