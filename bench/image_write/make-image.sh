#!/usr/bin/env bash
# Makes a benchmark disk: 1 GiB, one FAT32 partition (sfdisk, mkfs.fat)
# filled by mcopy. KIND full (default): about 800 MiB of files, half random
# bytes, half text. KIND free: mostly free space, 40 MiB of files (half
# random, half text).
# Usage: make-image.sh IMAGE [full|free]
set -euo pipefail
image=${1:?image path}
kind=${2:-full}
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
files=8 mib=50
[ "$kind" = free ] && files=4 mib=5
for i in $(seq 1 $files); do
  head -c $((mib * 1024 * 1024)) /dev/urandom > "$work/tree/random$i.bin"
  seq 1 $((mib * 50000)) | sed "s/^/text line $i: /" > "$work/tree/text$i.txt"
  truncate -s ${mib}M "$work/tree/text$i.txt"
done
rm -f "$image" && truncate -s 1G "$image"
echo 'start=2048, type=c' | sfdisk -q "$image"
truncate -s $(( (1024 * 1024 * 1024) - 2048 * 512 )) "$work/vol.img"
mkfs.fat -F 32 -n BENCH "$work/vol.img" >/dev/null
mcopy -s -i "$work/vol.img" "$work/tree/"* ::
dd if="$work/vol.img" of="$image" bs=1M seek=1 conv=notrunc status=none
echo "$image: 1 GiB, $(du -sh "$work/tree" | cut -f1) of files"
