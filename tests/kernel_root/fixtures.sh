#!/usr/bin/env bash
# Test data of the kernel root, made by the independent tools:
#   disk.img    64 MiB disk from `label: dos / ,40M,c / ,,7`: a FAT32
#               volume (mkfs.fat) holding DIR/F.TXT (copied in by mcopy) in
#               the first partition, nothing in the second (type 7)
#   layout.txt  the two partitions' start and size as sfdisk reads them
#   f.txt       the bytes of DIR/F.TXT
#   disk1.img   8 MiB disk with one FAT16 partition
#   ext.img     16 MiB disk: an empty primary (type 7), then an extended
#               partition holding a FAT12 logical drive (LOGICAL) and an
#               empty one (type 7), with free space after them
#   ext-layout.txt  start and size of each partition of ext.img as sfdisk
#               reads them, one line each (1, 2 = extended, 5, 6)
#   cd.iso      an ISO 9660 disc (xorriso)
#   qvol.img    a 1.44 MB FAT12 image, labelled QVOL: the lettered volume
#               that lies on no device
#   tree/       a folder standing in for that volume's files: data.bin,
#               .profile, "Long File Name.txt" and "Sub Dir/inner.txt", with
#               fixed modification times
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

printf 'label: dos\n,40M,c\n,,7\n' | new_disk disk.img 64M
sfdisk -d disk.img | awk -F'[=,]' '/^disk.img[0-9]/ { gsub(/ /, ""); print $2, $4 }' > layout.txt
read -r start1 size1 < layout.txt
head -c 3000 /dev/urandom | base64 > f.txt
mkfs.fat -C -F 32 -s 1 -n ROOTFAT -i 12345678 -h "$start1" vol.img $((size1 / 2)) >/dev/null
mmd -i vol.img ::DIR
mcopy -i vol.img f.txt ::DIR/F.TXT
place_volume vol.img disk.img "$start1"

printf 'label: dos\n,,6\n' | new_disk disk1.img 8M
start=$(sfdisk -d disk1.img | awk -F'[=,]' '/^disk1.img1/ { gsub(/ /, ""); print $2 }')
mkfs.fat -C -F 16 -s 2 -n SECOND -h "$start" vol.img $(((16384 - start) / 2)) >/dev/null
place_volume vol.img disk1.img "$start"

printf 'label: dos\n,4M,7\n,,5\n,3M,1\n,2M,7\n' | new_disk ext.img 16M
sfdisk -d ext.img | awk -F'[=,]' '/^ext.img[0-9]/ { gsub(/ /, ""); print $2, $4 }' > ext-layout.txt
start5=$(sed -n 3p ext-layout.txt | cut -d' ' -f1)
mkfs.fat -C -F 12 -n LOGICAL -h "$start5" vol.img 1024 >/dev/null
place_volume vol.img ext.img "$start5"

mkdir -p cd
printf 'on the disc\n' > cd/readme.txt
make_iso -quiet -V CDVOL -o cd.iso cd
rm -rf cd

mkfs.fat -C -F 12 -n QVOL -i 0BADF00D qvol.img 1440 >/dev/null

mkdir -p "tree/Sub Dir"
head -c 1000 /dev/urandom > tree/data.bin
printf 'dots\n' > tree/.profile
head -c 3000 /dev/zero | tr '\0' 'L' > "tree/Long File Name.txt"
printf 'inner\n' > "tree/Sub Dir/inner.txt"
touch -d '2021-03-04 05:06:08' tree/data.bin tree/.profile "tree/Long File Name.txt" "tree/Sub Dir/inner.txt"
touch -d '2020-01-02 03:04:06' "tree/Sub Dir"

# Volumes a map gives as devices of their own (volume X file=IMAGE number=N):
#   mapfat.img   a 16 MiB FAT16 volume (mkfs.fat, no table) labelled
#                MAPFAT, holding PLAN.TXT and, removed by mdel, GONE.BIN
#   mapntfs.img  a 32 MiB NTFS volume (mkntfs, no table) labelled MAPNTFS,
#                holding NOTE.TXT (put by ntfscp)
#   map-plan.txt, map-gone.bin, map-note.txt  the bytes of those files
seq 1 3000 > map-plan.txt
head -c 40000 /dev/urandom > map-gone.bin
printf 'a note on NTFS\r\n' > map-note.txt
mkfs.fat -C -F 16 -n MAPFAT mapfat.img 16384 >/dev/null
mcopy -i mapfat.img map-plan.txt ::PLAN.TXT
mcopy -i mapfat.img map-gone.bin ::GONE.BIN
mdel -i mapfat.img ::GONE.BIN
truncate -s 32M mapntfs.img
mkntfs -Q -F -q -L MAPNTFS mapntfs.img >/dev/null 2>&1
ntfscp -f mapntfs.img map-note.txt NOTE.TXT >/dev/null
