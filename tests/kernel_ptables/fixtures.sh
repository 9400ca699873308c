#!/usr/bin/env bash
# Partition-table test disks, made by the independent tools (sfdisk, fdisk,
# sgdisk, mkfs.fat); each 16 MiB unless said otherwise:
#   primary.img      MBR, three primaries from sector 2048 (the first FAT16)
#   extended.img     MBR, a primary and an extended container with three
#                    logical drives, 2048-aligned, a free area inside
#   track.img        MBR made by fdisk in DOS mode: everything on tracks and
#                    cylinders, EBRs one track before their logical drives
#   ebr-self.img     extended.img whose first EBR links to itself
#   ebr-loop.img     extended.img whose last EBR links back to the first
#   retyped.img      MBR, one primary typed FAT32 (LBA) that holds FAT16
#   superfloppy.img  4 MiB FAT16 volume from sector 0, no partition table
#   blank.img        MBR with four empty entries
#   gpt.img          GPT: reserved, basic data, renamed basic data (FAT12),
#                    EFI system, Linux; free space between and after
#   gpt-badcrc.img   gpt.img with the primary header CRC broken
#   gpt-data.img     GPT with two basic data partitions only (FAT16)
#   gpt-ldm.img      GPT of a dynamic boot disk: EFI system, reserved, LDM
#                    metadata and LDM data partitions
#   gpt-five.img     GPT with five basic data partitions
#   gpt-full.img     GPT with all 128 entries used
#   init-early.img   48 MiB MBR disk whose FAT16 partition starts at 2048
#   init-late.img    48 MiB MBR disk whose partitions start past 32 MiB
# Small disks (2 MiB) for the mutation tests, every table sector close by:
#   fuzz-mbr.img     MBR: a FAT12 primary, an extended container with three
#                    logical drives (the first holds FAT12 behind a FAT16
#                    type), a Linux primary after it
#   fuzz-gpt.img     GPT (sgdisk, no alignment): reserved, basic data
#                    (FAT12), renamed basic data, EFI system, Linux, LDM
#                    metadata and LDM data
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

basic=0700

new_disk primary.img 16M <<'TABLE'
label: dos
label-id: 0x5eed0001
start=2048, size=8192, type=6
start=10240, size=8192, type=7, bootable
start=20480, size=8192, type=83
TABLE
mkfs.fat -C -F 16 -s 1 -n PRIMARY -i 10002000 -h 2048 p1.img 4096 >/dev/null
dd if=p1.img of=primary.img bs=512 seek=2048 conv=notrunc status=none
rm -f p1.img

new_disk extended.img 16M <<'TABLE'
label: dos
label-id: 0x1badcafe
start=2048, size=4096, type=6, bootable
start=6144, size=24576, type=f
start=8192, size=4096, type=7
start=14336, size=4096, type=b
start=22528, size=4096, type=83
TABLE

truncate -s 16M track.img
# fdisk in DOS-compatible mode keeps the old cylinder rules: logical drives
# start one track after their EBR.
printf 'o\nx\ni\n0x7e0c0063\nr\nn\np\n1\n63\n16064\nn\ne\n2\n16065\n32129\nn\nl\n16128\n20159\nn\nl\n20223\n24254\nn\nl\n28350\n32129\nt\n1\ne\nt\n5\n6\nt\n6\n7\nt\n7\nc\na\n1\nw\n' |
  fdisk -c=dos -u=sectors -H 255 -S 63 track.img >/dev/null 2>&1

# EBR chain of extended.img: 6144 -> 12288 -> 20480. The link entry (the
# second, from byte 462) holds its type at byte 466 and its start LBA,
# relative to the container, at byte 470.
cp extended.img ebr-self.img
put_le32 ebr-self.img $((6144 * 512 + 470)) 0
cp extended.img ebr-loop.img
printf '\x05' | dd of=ebr-loop.img bs=1 seek=$((20480 * 512 + 466)) conv=notrunc status=none
put_le32 ebr-loop.img $((20480 * 512 + 470)) 0
put_le32 ebr-loop.img $((20480 * 512 + 474)) 4096

new_disk retyped.img 16M <<'TABLE'
label: dos
label-id: 0x5eed0002
start=2048, size=8192, type=c
TABLE
mkfs.fat -C -F 16 -s 1 -n RETYPED -i 10003000 -h 2048 p1.img 4096 >/dev/null
place_volume p1.img retyped.img 2048

mkfs.fat -C -F 16 -s 1 -n SUPERFLOPPY -i 20003000 superfloppy.img 4096 >/dev/null

printf 'label: dos\nlabel-id: 0x0b1a0c00\n' | new_disk blank.img 16M

truncate -s 16M gpt.img
sgdisk -U 11111111-2222-3333-4444-555555555555 \
  -n 1:2048:4095 -t 1:0c01 -c 1:"Microsoft reserved partition" \
  -n 2:4096:12287 -t 2:$basic -c 2:"Basic data partition" \
  -n 3:14336:18431 -t 3:$basic -c 3:"My Data" \
  -n 4:18432:20479 -t 4:ef00 -c 4:"EFI system partition" \
  -n 5:20480:22527 -t 5:8300 -c 5:"Linux root" \
  gpt.img >/dev/null
mkfs.fat -C -F 12 -n MYDATA -i 30004000 -h 14336 p3.img 2048 >/dev/null
place_volume p3.img gpt.img 14336

cp gpt.img gpt-badcrc.img
# The header CRC is at byte 16 of sector 1.
crc=$(dd if=gpt.img bs=1 skip=$((512 + 16)) count=1 status=none | od -An -tu1 | tr -d ' ')
printf "$(printf '\\x%02x' $(((crc + 1) & 255)))" | dd of=gpt-badcrc.img bs=1 seek=$((512 + 16)) conv=notrunc status=none

truncate -s 16M gpt-data.img
sgdisk -n 1:2048:10239 -t 1:$basic -c 1:"Basic data partition" \
  -n 2:12288:20479 -t 2:$basic -c 2:"Second" gpt-data.img >/dev/null
mkfs.fat -C -F 16 -s 1 -n GPTDATA -i 40005000 -h 2048 p1.img 4096 >/dev/null
mkfs.fat -C -F 16 -s 1 -n SECOND -i 40006000 -h 12288 p2.img 4096 >/dev/null
place_volume p1.img gpt-data.img 2048
place_volume p2.img gpt-data.img 12288

truncate -s 16M gpt-ldm.img
sgdisk -n 1:2048:4095 -t 1:ef00 -n 2:4096:6143 -t 2:0c01 -n 3:6144:8191 -t 3:4201 \
  -n 4:8192:30719 -t 4:4200 gpt-ldm.img >/dev/null

truncate -s 16M gpt-five.img
args=()
for i in 1 2 3 4 5; do args+=(-n "$i:$((i * 2048)):$((i * 2048 + 2047))" -t "$i:$basic"); done
sgdisk "${args[@]}" gpt-five.img >/dev/null

truncate -s 16M gpt-full.img
args=()
for i in $(seq 1 128); do args+=(-n "$i:$((2048 + (i - 1) * 64)):$((2048 + i * 64 - 1))" -t "$i:$basic"); done
sgdisk -a 1 "${args[@]}" gpt-full.img >/dev/null

new_disk init-early.img 48M <<'TABLE'
label: dos
label-id: 0x1e1e0001
start=2048, size=8192, type=6
TABLE
mkfs.fat -C -F 16 -s 1 -n EARLY -i 50006000 -h 2048 p1.img 4096 >/dev/null
place_volume p1.img init-early.img 2048
new_disk init-late.img 48M <<'TABLE'
label: dos
label-id: 0x1e1e0002
start=67584, size=8192, type=6
start=77824, size=8192, type=83
TABLE

new_disk fuzz-mbr.img 2M <<'TABLE'
label: dos
label-id: 0x0f022001
start=63, size=600, type=1, bootable
start=700, size=2800, type=5
start=763, size=500, type=6
start=1400, size=400, type=7
start=2000, size=800, type=b
start=3600, size=400, type=83
TABLE
mkfs.fat -C -F 12 -n FUZZP -i 60007000 -h 63 p1.img 300 >/dev/null
place_volume p1.img fuzz-mbr.img 63
mkfs.fat -C -F 12 -n FUZZL -i 60008000 -h 763 p5.img 250 >/dev/null
place_volume p5.img fuzz-mbr.img 763

truncate -s 2M fuzz-gpt.img
sgdisk -a 1 -n 1:34:99 -t 1:0c01 -c 1:"Microsoft reserved partition" \
  -n 2:100:899 -t 2:$basic -c 2:"Basic data partition" -n 3:900:1299 -t 3:$basic -c 3:"Renamed" \
  -n 4:1300:1699 -t 4:ef00 -n 5:1800:2299 -t 5:8300 -n 6:2300:2399 -t 6:4201 \
  -n 7:2400:3999 -t 7:4200 fuzz-gpt.img >/dev/null
mkfs.fat -C -F 12 -n FUZZG -i 60009000 -h 100 p2.img 400 >/dev/null
place_volume p2.img fuzz-gpt.img 100
