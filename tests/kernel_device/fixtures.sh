#!/usr/bin/env bash
# Test devices for the device, partition and volume objects, made by the
# independent tools:
#   chs.img      20 GiB sparse disk, four sfdisk partitions, two of them
#                ending (one also starting) beyond cylinder 1023
#   chs16.img    2 GiB sparse disk partitioned by fdisk with 16 heads and
#                32 sectors per track, its second partition ending beyond
#                cylinder 1023 of that geometry
#   pattern.img  1 MiB disk, no table; the pattern planted with dd across
#                the boundary of the first two 63-sector blocks (sector 62,
#                offset 500) and inside the second block (sector 100,
#                offset 3)
#   ntfs.img     12 MiB disk: one NTFS partition of 8 MiB at 2048 (made by
#                mkntfs) whose backup boot sector carries another serial;
#                ntfs-wide.img the same volume in a partition 2 MiB larger
#                (the backup is the volume's last sector, not the
#                partition's), with an intact backup
#   fat32.img    48 MiB disk: one FAT32 partition at 2048 holding
#                HELLO.TXT, whose boot sector (sector 0 of the partition)
#                is zeroed
#   bounds.img   4 MiB disk of random bytes with two partitions, 2048
#                sectors each, at 2048 and 4096
#   pattern.bin  the planted pattern
#   floppy.img   1.44 MB FAT12 floppy
#   udf.img      6 MiB disk: a UDF volume (mkudffs) in a partition of type 7
#   joliet.iso   ISO 9660 with Joliet (xorriso), for a CD/DVD drive
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

new_disk chs.img 20G <<'TABLE'
label: dos
label-id: 0x0BADCAFE
start=63, size=1000, type=83
start=2048, size=16000000, type=7
start=16100000, size=20000000, type=c
start=36200000, size=5000000, type=83
TABLE

truncate -s 2G chs16.img
printf 'o\nn\np\n1\n2048\n+100M\nn\np\n2\n\n+1500M\nw\n' | fdisk -H 16 -S 32 chs16.img >/dev/null

printf 'KV-PATTERN-0123' > pattern.bin
truncate -s 1M pattern.img
dd if=pattern.bin of=pattern.img bs=1 seek=$((62 * 512 + 500)) conv=notrunc status=none
dd if=pattern.bin of=pattern.img bs=1 seek=$((100 * 512 + 3)) conv=notrunc status=none

make_ntfs() { # image, partition sectors
  local img=$1 sectors=$2
  new_disk "$img" 12M <<TABLE
label: dos
start=2048, size=$sectors, type=7
TABLE
  rm -f vol.img && truncate -s 8M vol.img
  mkntfs -q -F -Q -s 512 -c 4096 -p 2048 -H 255 -S 63 -L NTFSVOL vol.img >/dev/null 2>&1
  place_volume vol.img "$img" 2048
}
make_ntfs ntfs.img 16384
# A valid but different backup: another volume serial (8 bytes at 0x48) in
# the volume's last sector.
printf '\x11\x22\x33\x44\x55\x66\x77\x88' |
  dd of=ntfs.img bs=1 seek=$(((2048 + 16383) * 512 + 72)) conv=notrunc status=none
make_ntfs ntfs-wide.img 20480

new_disk fat32.img 48M <<'TABLE'
label: dos
start=2048, size=96256, type=c
TABLE
mkfs.fat -C -F 32 -s 1 -n FAT32VOL -i 0A0B0C0D -h 2048 vol.img $((96256 / 2)) >/dev/null 2>&1
printf 'mounted from the copy\n' > hello.txt
MTOOLS_SKIP_CHECK=1 mcopy -i vol.img hello.txt ::HELLO.TXT
rm -f hello.txt
place_volume vol.img fat32.img 2048
dd if=/dev/zero of=fat32.img bs=512 seek=2048 count=1 conv=notrunc status=none

head -c 4M /dev/urandom > bounds.img
sfdisk -q bounds.img <<'TABLE'
label: dos
start=2048, size=2048, type=83
start=4096, size=2048, type=83
TABLE

mkfs.fat -C -F 12 -n FLOPPY -i ABCD1234 floppy.img 1440 >/dev/null

new_disk udf.img 6M <<'TABLE'
label: dos
start=2048, size=8192, type=7
TABLE
rm -f vol.img && truncate -s 4M vol.img
mkudffs --blocksize=512 --media-type=hd --label=UDFVOL vol.img >/dev/null 2>&1
place_volume vol.img udf.img 2048

iso_with_file joliet.iso A_LONG_VOLUME_LABEL_FOR_TESTS -J
