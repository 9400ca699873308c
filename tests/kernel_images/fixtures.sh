#!/usr/bin/env bash
# Disks for the image and copy tests, made by the independent tools:
#   disk.img   16 MiB disk (sfdisk): a FAT16 partition at 2048 (16384 sectors,
#              mkfs.fat, filled by mcopy with text and random files) and a
#              FAT12 partition at 18432 (4096 sectors) holding one file;
#              random bytes in the gap between them
#   layout.txt start and size of the two partitions
#   root.txt   the FAT16 root as mdir lists it (bare names, hidden included)
#   ntfs.img   12 MiB disk, one NTFS partition at 2048 (mkntfs)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

new_disk disk.img 16M <<'TABLE'
label: dos
label-id: 0x1A2B3C4D
start=2048, size=16384, type=6
start=18432, size=4096, type=1
TABLE
echo "2048 16384 18432 4096" > layout.txt

rm -f vol.img && truncate -s 8M vol.img
mkfs.fat -F 16 -s 2 -n IMAGEVOL vol.img >/dev/null
mkdir -p files/docs
for i in 1 2 3 4 5; do
  seq 1 $((i * 2000)) | sed "s/^/line $i: /" > "files/text$i.txt"
done
head -c 700000 /dev/urandom > files/random1.bin
head -c 123457 /dev/urandom > files/docs/random2.bin
echo "a hidden note" > files/hidden.txt
MTOOLS_SKIP_CHECK=1 mcopy -s -i vol.img files/* ::/
MTOOLS_SKIP_CHECK=1 mattrib -i vol.img +h ::/hidden.txt
MTOOLS_SKIP_CHECK=1 mdir -/ -a -b -i vol.img ::/ | sort > root.txt
place_volume vol.img disk.img 2048

rm -f vol.img && truncate -s 2M vol.img
mkfs.fat -F 12 -n SECONDVOL vol.img >/dev/null
MTOOLS_SKIP_CHECK=1 mcopy -i vol.img files/text1.txt ::/
place_volume vol.img disk.img 18432
rm -rf files

# Random bytes where no partition lies.
head -c $((1024 * 512)) /dev/urandom | dd of=disk.img bs=512 seek=1024 conv=notrunc status=none

# ntfs.img: 12 MiB disk, one NTFS partition at 2048 (mkntfs) holding the
# text files.
new_disk ntfs.img 12M <<'TABLE'
label: dos
start=2048, size=16384, type=7
TABLE
rm -f vol.img && truncate -s 8M vol.img
mkntfs -q -F -Q -s 512 -c 4096 -p 2048 -H 255 -S 63 -L NTFSIMG vol.img >/dev/null 2>&1
place_volume vol.img ntfs.img 2048
