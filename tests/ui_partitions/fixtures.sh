#!/usr/bin/env bash
# Test data of the device-and-partition view, made by the independent tools:
#   mbr.img     128 MiB disk (sfdisk): a FAT16 primary, an active FAT32
#               primary, a type 0x83 primary, an extended container with two
#               FAT12 logical volumes and free space between and after them,
#               free space after the container; the volumes written in place
#               by mkfs.fat --offset
#   gpt.img     32 MiB GPT disk (sgdisk) with two partitions
#   lost.img    64 MiB disk whose FAT32 partition was removed by sfdisk --delete
#   zero.img    16 MiB of zeros
#   floppy.img  1.44 MB FAT12 floppy
#   cd.iso      an ISO 9660 disc (xorriso)
#   mbr-sfdisk.txt, mbr-free.txt, gpt-N.txt, lost-before.txt: what sfdisk -d,
#               sfdisk -F and sgdisk -i say of them
#   view.map    the device map of them all, with a disk without medium
#   demo/       the demo disk of tools/run and its map (tools/make-demo-disk)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

new_disk mbr.img 128M <<'TABLE'
label: dos
start=2048, size=16384, type=6
start=18432, size=81920, type=c, bootable
start=100352, size=8192, type=83
start=108544, size=65536, type=5
start=110592, size=8192, type=1
start=129024, size=8192, type=1
TABLE
mkfs.fat -F 16 -s 2 -n PRIMARY16 -h 2048 --offset 2048 mbr.img 8192 >/dev/null 2>&1
mkfs.fat -F 32 -s 1 -n ACTIVE32 -h 18432 --offset 18432 mbr.img 40960 >/dev/null 2>&1
mkfs.fat -F 12 -s 4 -n LOGICAL5 -h 110592 --offset 110592 mbr.img 4096 >/dev/null 2>&1
mkfs.fat -F 12 -s 4 -n LOGICAL6 -h 129024 --offset 129024 mbr.img 4096 >/dev/null 2>&1
sfdisk -d mbr.img > mbr-sfdisk.txt
sfdisk -F mbr.img > mbr-free.txt

truncate -s 32M gpt.img
sgdisk -n 1:2048:+8M -t 1:0700 -c 1:first -n 2:0:+8M -t 2:8300 -c 2:second gpt.img >/dev/null
for n in 1 2; do sgdisk -i "$n" gpt.img > "gpt-$n.txt"; done

new_disk lost.img 64M <<'TABLE'
label: dos
start=2048, size=81920, type=c
TABLE
mkfs.fat -F 32 -s 1 -n LOST32 -h 2048 --offset 2048 lost.img 40960 >/dev/null 2>&1
sfdisk -d lost.img > lost-before.txt
sfdisk -q --delete lost.img 1

truncate -s 16M zero.img

mkfs.fat -C -F 12 -n FLOPPY floppy.img 1440 >/dev/null

mkdir -p cd
printf 'on the disc\n' > cd/readme.txt
make_iso -quiet -V VIEWCD -o cd.iso cd
rm -rf cd

cat > view.map <<'MAP'
disk 0 mbr.img
disk 1 gpt.img
disk 2 zero.img
disk 3 - nomedia
disk 4 lost.img
floppy A floppy.img
cdrom 0 cd.iso letter=R
volume L on=disk0 partition=1
volume M on=disk0 partition=2
MAP

# make-demo-disk writes below its own tree's build/: a copy of it runs in a
# scratch tree.
demo=$(mktemp -d)
mkdir -p "$demo/tools" demo
cp "$src/tools/make-demo-disk" "$demo/tools/"
"$demo/tools/make-demo-disk" >/dev/null
cp "$demo/build/demo/demo-disk.img" "$demo/build/demo/demo.map" demo/
rm -rf "$demo"
