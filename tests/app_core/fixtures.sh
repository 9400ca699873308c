#!/usr/bin/env bash
# Boot sectors made by the independent tools, each with the size of the
# volume it came from (in its own sectors: 512 bytes, 4096 for the *4k
# ones): NAME.bin and NAME.size.
set -euo pipefail
out=$1
rm -rf "$out" && mkdir -p "$out" && cd "$out"

boot_sector() {
  local name=$1 sectors=$2 bps=${BPS:-512}; shift 2
  rm -f volume.img
  truncate -s $((sectors * bps)) volume.img
  "$@" volume.img >/dev/null 2>&1
  dd if=volume.img of="$name.bin" bs=512 count=1 status=none
  echo "$sectors" > "$name.size"
  rm -f volume.img
}

boot_sector fat12 8192 mkfs.fat -F 12
boot_sector fat16 65536 mkfs.fat -F 16
boot_sector fat32 81920 mkfs.fat -F 32
boot_sector ntfs 32768 mkntfs -F -f -q
BPS=4096 boot_sector fat32_4k 73728 mkfs.fat -F 32 -S 4096 -s 1
BPS=4096 boot_sector ntfs_4k 8192 mkntfs -F -f -q -s 4096 -c 4096
