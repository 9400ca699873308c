#!/usr/bin/env bash
# Disks of the files the kernel writes beside the volumes it reads: BOOT.INI
# correction and the hardware information export (sfdisk, sgdisk, mkfs.fat,
# mtools).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

# Disks of the BOOT.INI tests (sfdisk; the volumes need no file system):
#   boot1.img   16 MiB: partition 1 (type 7) at 1 MiB, partition 2 (type 7)
#               at 8 MiB, free space between them for one more in front
#   boot2.img   40 MiB: partition 1 (type 7), free space, an extended
#               partition holding 8 logical drives (type 7): the last is the
#               9th used partition
#   boot-gap.txt, boot2-gap.txt  start and size of the free space, sectors
printf 'label: dos\nstart=2048, size=4096, type=7\nstart=16384, size=8192, type=7\n' | new_disk boot1.img 16M
echo "8192 4096" > boot-gap.txt
# (slots 3 and 4 take the first two logical lines, and are emptied again)
{
  printf 'label: dos\nstart=2048, size=2048, type=7\nstart=16384, size=61440, type=5\n'
  for i in $(seq 10); do printf 'size=2048, type=7\n'; done
} | new_disk boot2.img 40M
sfdisk -q --delete boot2.img 3 4
echo "6144 4096" > boot2-gap.txt

# Disks of the hardware information export:
#   hw-mbr.img  32 MiB, sfdisk: two FAT16 partitions (mkfs.fat), the second
#               labelled "A&B" by mlabel; sector 63 holds "]]>" and "<x>"
#   hw-gpt.img  16 MiB, sgdisk: two partitions
printf 'label: dos\nstart=2048, size=20480, type=6\nstart=22528, size=40960, type=6\n' | new_disk hw-mbr.img 32M
mkfs.fat -C -F 16 -n FIRST vol.img 10240 >/dev/null
place_volume vol.img hw-mbr.img 2048
mkfs.fat -C -F 16 vol.img 20480 >/dev/null
mlabel -i vol.img '::A&B'
place_volume vol.img hw-mbr.img 22528
printf 'before ]]> and <x> after' | dd of=hw-mbr.img bs=512 seek=63 conv=notrunc status=none
truncate -s 16M hw-gpt.img
sgdisk -n 1:2048:+4M -t 1:0700 -n 2:0:+4M -t 2:8300 hw-gpt.img >/dev/null
