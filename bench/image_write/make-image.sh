#!/usr/bin/env bash
# Makes the benchmark disk: 1 GiB, one FAT32 partition (sfdisk, mkfs.fat)
# filled by mcopy with about 800 MiB: half random bytes, half text.
# Usage: make-image.sh IMAGE
set -euo pipefail
image=${1:?image path}
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
for i in $(seq 1 8); do
  head -c $((50 * 1024 * 1024)) /dev/urandom > "$work/tree/random$i.bin"
  seq 1 2500000 | sed "s/^/text line $i: /" > "$work/tree/text$i.txt"
  truncate -s 50M "$work/tree/text$i.txt"
done
rm -f "$image" && truncate -s 1G "$image"
echo 'start=2048, type=c' | sfdisk -q "$image"
truncate -s $(( (1024 * 1024 * 1024) - 2048 * 512 )) "$work/vol.img"
mkfs.fat -F 32 -n BENCH "$work/vol.img" >/dev/null
mcopy -s -i "$work/vol.img" "$work/tree/"* ::
dd if="$work/vol.img" of="$image" bs=1M seek=1 conv=notrunc status=none
echo "$image: 1 GiB, $(du -sh "$work/tree" | cut -f1) of files"
