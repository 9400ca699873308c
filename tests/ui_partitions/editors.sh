#!/usr/bin/env bash
# Test data of the partition table and boot sector editors, made by the
# independent tools:
#   boot/*.img   lone volumes whose boot sectors the field rules judge:
#                mkfs.fat FAT12, FAT16, FAT32 (also -b 9), the 720 KB and
#                360 KB floppies (-C 720, -C 360); mkntfs -c 512 to 65536;
#                NTFS (mkntfs -s 4096) and FAT32 (mkfs.fat -S 4096) of
#                4096-byte sectors
#   parts.img    64 MiB disk (sfdisk): two primaries (the first bootable),
#                an extended container with two logical drives; parts.dump
#                its `sfdisk -d`; other.img another sfdisk disk whose
#                entries the table tests type in
#   gpt.img      a GPT disk (sgdisk): its protective MBR
#   vols.img     256 MiB disk (sfdisk) with a FAT16, a FAT32 made with
#                -b 9 (backup boot sector at 9), an NTFS and a FAT12
#                volume, each made in place (hidden sectors set)
#   cd.iso       an ISO 9660 disc (xorriso)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out/boot"
cd "$out"
export TZ=UTC LC_ALL=C

# ---- lone volumes ------------------------------------------------------------------
mkfs.fat -C -F 12 -i 12AB34CD boot/fat12.img 4000 >/dev/null
mkfs.fat -C -F 16 -i 1600ABCD boot/fat16.img 32768 >/dev/null
mkfs.fat -C -F 32 -s 1 -i 3200ABCD boot/fat32.img 40960 >/dev/null
mkfs.fat -C -F 32 -s 1 -b 9 -i 3209ABCD boot/fat32b9.img 40960 >/dev/null
mkfs.fat -C boot/floppy720.img 720 >/dev/null
mkfs.fat -C boot/floppy360.img 360 >/dev/null
for c in 512 1024 2048 4096 8192 16384 32768 65536; do
  truncate -s 64M boot/ntfs$c.img
  mkntfs -Q -F -q -c $c boot/ntfs$c.img >/dev/null 2>&1
done
# Volumes of 4096-byte sectors, as the tools make them for such disks.
truncate -s 64M boot/ntfs_s4096.img
mkntfs -Q -F -q -s 4096 -c 4096 boot/ntfs_s4096.img >/dev/null 2>&1
truncate -s 288M boot/fat32_s4096.img
mkfs.fat -F 32 -S 4096 -s 1 -i 3240ABCD boot/fat32_s4096.img >/dev/null

# ---- partition tables ----------------------------------------------------------------
new_disk parts.img 64M <<'TABLE'
label: dos
label-id: 0x5eed0045
start=2048, size=20480, type=c, bootable
start=22528, size=8192, type=83
start=30720, size=90112, type=5
start=32768, size=16384, type=7
start=51200, size=16384, type=83
TABLE
sfdisk -d parts.img > parts.dump
new_disk other.img 64M <<'TABLE'
label: dos
label-id: 0x0ddba11
start=4096, size=40960, type=b, bootable
start=45056, size=40960, type=82
TABLE
truncate -s 32M gpt.img
sgdisk -q -n 1:2048:+8M -t 1:0700 gpt.img >/dev/null

# ---- volumes on a disk -----------------------------------------------------------------
new_disk vols.img 256M <<'TABLE'
label: dos
start=2048, size=65536, type=6
start=67584, size=143360, type=c
start=210944, size=65536, type=7
start=276480, size=8192, type=1
TABLE
mkfs.fat -C -F 16 -h 2048 -i 16161616 v16.img $((65536 / 2)) >/dev/null
place_volume v16.img vols.img 2048
mkfs.fat -C -F 32 -s 1 -b 9 -h 67584 -i 32323232 v32.img $((143360 / 2)) >/dev/null
place_volume v32.img vols.img 67584
truncate -s $((65536 * 512)) vntfs.img
mkntfs -Q -F -q -p 210944 -H 255 -S 63 vntfs.img >/dev/null 2>&1
place_volume vntfs.img vols.img 210944
mkfs.fat -C -F 12 -h 276480 -i 12121212 v12.img $((8192 / 2)) >/dev/null
place_volume v12.img vols.img 276480

# ---- a disc -------------------------------------------------------------------------------
iso_with_file cd.iso EDITCD
