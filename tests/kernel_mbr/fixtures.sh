#!/usr/bin/env bash
# MBR editing and backup test disks, made by the independent
# tools (sfdisk, sgdisk, mkfs.fat, mkntfs, mcopy); 255 heads, 63 sectors:
#   blank.img     64 MiB of zeros: no table at all
#   b2b.img       32 MiB: container at 2048, logical drives at 2049 and
#                 10241 (each one sector after its EBR, FAT16 volumes with
#                 files), a Linux logical at 20480 after a free area
#   full.img      16 MiB: four primaries, no free entry
#   ext.img       16 MiB: a primary and a container with two logicals
#   loop.img      ext.img whose last EBR links back to the first
#   linkonly.img  ext.img with a third logical (22528) reached through an
#                 EBR at 20000 that only links on to the next one (22000)
#   big.img       3 TiB sparse: one primary at 2048
#   fat32.img     64 MiB: one FAT32 partition at 63 (files in it)
#   ntfs.img      32 MiB: one NTFS partition of 20480 sectors at 2048
#   gpt.img       16 MiB GPT: basic data (FAT16), LDM metadata, LDM data
#   dynamic.img   16 MiB dynamic MBR disk (type 0x42); its private header
#                 (sector 6) puts the database at 30000, 2048 sectors
#   dynamic-out.img  the same with a database running past the disk's end
#   fillvol.img   8 MiB: one FAT16 partition at 2048 (12288 sectors) with
#                 files and a folder, free space after it (the fill tests)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

fill_fat() { # image: a few files and a folder
  printf 'hello from %s\n' "$1" > a.txt
  head -c 70000 /dev/urandom > b.bin
  mcopy -i "$1" a.txt b.bin ::/
  mmd -i "$1" ::/DIR
  mcopy -i "$1" a.txt ::/DIR/inner.txt
  rm -f a.txt b.bin
}

truncate -s 64M blank.img

new_disk b2b.img 32M <<'TABLE'
label: dos
label-id: 0x0b2b0001
start=2048, size=40960, type=f
start=2049, size=8191, type=6
start=10241, size=8191, type=6
start=20480, size=4096, type=83
TABLE
for at in 2049 10241; do
  mkfs.fat -C -F 16 -s 1 -n "L$at" -i "$(printf '%08x' $at)" -h $at v.img 4095 >/dev/null
  fill_fat v.img
  place_volume v.img b2b.img $at
done

new_disk full.img 16M <<'TABLE'
label: dos
label-id: 0x0f011001
start=2048, size=4096, type=6
start=6144, size=4096, type=7
start=10240, size=4096, type=83
start=14336, size=4096, type=83
TABLE

new_disk ext.img 16M <<'TABLE'
label: dos
label-id: 0x0e0e0001
start=2048, size=4096, type=6
start=6144, size=20480, type=5
start=8192, size=4096, type=6
start=14336, size=4096, type=83
TABLE
cp ext.img loop.img
# The last EBR (12288) links back to the first: type at byte 466, start
# relative to the container at 470, size at 474.
printf '\x05' | dd of=loop.img bs=1 seek=$((12288 * 512 + 466)) conv=notrunc status=none
put_le32 loop.img $((12288 * 512 + 470)) 0
put_le32 loop.img $((12288 * 512 + 474)) 4096

# ebr IMAGE LBA SLOT TYPE START SIZE: one entry of an EBR, and its mark.
ebr() {
  local off=$(($2 * 512 + 446 + 16 * $3))
  printf "$(printf '\\x%02x' $4)" | dd of="$1" bs=1 seek=$((off + 4)) conv=notrunc status=none
  put_le32 "$1" $((off + 8)) $5
  put_le32 "$1" $((off + 12)) $6
  printf '\x55\xaa' | dd of="$1" bs=1 seek=$(($2 * 512 + 510)) conv=notrunc status=none
}
cp ext.img linkonly.img
ebr linkonly.img 12288 1 5 13856 4576
ebr linkonly.img 20000 1 5 15856 2576
ebr linkonly.img 22000 0 0x83 528 2048

new_disk big.img 3T <<'TABLE' 2>/dev/null
label: dos
label-id: 0x0b160001
start=2048, size=204800, type=7
TABLE

new_disk fat32.img 64M <<'TABLE'
label: dos
label-id: 0x0f320001
start=63, size=120000, type=c
TABLE
mkfs.fat -C -F 32 -s 1 -n FAT32 -i 32003200 -h 63 v.img 60000 >/dev/null
fill_fat v.img
place_volume v.img fat32.img 63

new_disk ntfs.img 32M <<'TABLE'
label: dos
label-id: 0x0e7f0001
start=2048, size=20480, type=7
TABLE
truncate -s $((20480 * 512)) v.img
mkntfs -q -F -Q -s 512 -p 2048 -H 255 -S 63 -L NTFSVOL v.img >/dev/null 2>&1
place_volume v.img ntfs.img 2048

truncate -s 16M gpt.img
sgdisk -n 1:2048:10239 -t 1:0700 -c 1:"Basic data partition" \
  -n 2:10240:12287 -t 2:4201 -n 3:12288:30719 -t 3:4200 gpt.img >/dev/null
mkfs.fat -C -F 16 -s 1 -n GPTDATA -i 6e7d0001 -h 2048 v.img 4096 >/dev/null
place_volume v.img gpt.img 2048

new_disk fillvol.img 8M <<'TABLE'
label: dos
label-id: 0x0f111001
start=2048, size=12288, type=6
TABLE
mkfs.fat -C -F 16 -s 1 -n FILLVOL -i 0f111001 -h 2048 v.img 6144 >/dev/null
fill_fat v.img
place_volume v.img fillvol.img 2048

# put_be64 FILE OFFSET VALUE: a 64-bit big-endian value at a byte offset.
put_be64() {
  local bytes='' i
  for i in 56 48 40 32 24 16 8 0; do bytes+=$(printf '\\x%02x' $((($3 >> i) & 255))); done
  printf "$bytes" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
new_disk dynamic.img 16M <<'TABLE'
label: dos
label-id: 0x0d1a0001
start=63, size=32705, type=42
TABLE
printf 'PRIVHEAD' | dd of=dynamic.img bs=1 seek=$((6 * 512)) conv=notrunc status=none
put_be64 dynamic.img $((6 * 512 + 299)) 30000
put_be64 dynamic.img $((6 * 512 + 307)) 2048
head -c $((2048 * 512)) /dev/urandom | dd of=dynamic.img bs=512 seek=30000 conv=notrunc status=none
cp dynamic.img dynamic-out.img
put_be64 dynamic-out.img $((6 * 512 + 307)) 2769
