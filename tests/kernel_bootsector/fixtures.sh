#!/usr/bin/env bash
# Boot sectors, volume descriptors and partition tables made by the
# independent tools (mkfs.fat, mkntfs, xorriso, sfdisk, sgdisk). Images are
# sparse; each one's first 4096 bytes are also kept as NAME.head for the tests.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

head_of() { head -c 4096 "$1" > "${1%.img}.head"; }

# name, size in KiB, mkfs.fat options (one word each, no blanks in labels here)
fat() {
  local name=$1 kib=$2; shift 2
  mkfs.fat -C "$@" "$name.img" "$kib" >/dev/null 2>&1
  head_of "$name.img"
}
fat fat12_floppy   1440  -F 12 -n FLOPPY
fat fat12_s4       4000  -F 12 -s 4 -r 112 -n LBL_12 -h 63
fat fat16_s1      20000  -F 16 -s 1 -r 512 -n FAT16S1
fat fat16_s8_f1   60000  -F 16 -s 8 -r 1024 -f 1 -n BIGROOT -h 2048
fat fat16_sec2k   20000  -F 16 -S 2048 -s 1 -r 256 -n SEC2K
fat fat32_s1      40000  -F 32 -s 1 -n FAT32S1
fat fat32_s8      40000  -F 32 -s 8 -n SMALL32 -h 4096
# A label with a blank inside and trailing blanks in the sector.
mkfs.fat -C -F 16 -s 2 -n "MY DISK" fat16_blank.img 8000 >/dev/null 2>&1
head_of fat16_blank.img

# Cluster counts around the FAT12/FAT16 and FAT16/FAT32 limits: a volume made
# by mkfs.fat with its total sector count edited so that the data area holds
# exactly N clusters of one sector each (the FATs are large enough for all).
with_clusters() { # base new clusters
  local base=$1 new=$2 clusters=$3 start
  start=$(fsck.fat -v -n "$base" | sed -n 's/.*Data area starts at byte [0-9]* (sector \([0-9]*\)).*/\1/p')
  cp "$base" "$new"
  printf '\x00\x00' | dd of="$new" bs=1 seek=19 conv=notrunc status=none
  put_le32 "$new" 32 $((start + clusters))
  truncate -s $(((start + clusters) * 512)) "$new"
  head_of "$new"
}
mkfs.fat -C -F 16 -s 1 -r 64 small16.img 2100 >/dev/null 2>&1
mkfs.fat -C -F 16 -s 1 -r 512 large16.img 33000 >/dev/null 2>&1
for n in 4084 4085; do with_clusters small16.img "clusters_$n.img" $n; done
for n in 65524 65525 65526 65527; do with_clusters large16.img "clusters_$n.img" $n; done
rm -f small16.img large16.img

# NTFS: name, mkntfs options
ntfs() {
  local name=$1; shift
  truncate -s 16M "$name.img"
  mkntfs -F -q -Q "$@" "$name.img" >/dev/null 2>&1
  head_of "$name.img"
}
ntfs ntfs_c512      -c 512 -L N512
ntfs ntfs_c1024     -c 1024 -p 63 -H 255 -S 63
ntfs ntfs_c4096     -c 4096 -p 2048 -H 64 -S 32 -L N4096
ntfs ntfs_c8192     -c 8192
ntfs ntfs_c65536    -c 65536
ntfs ntfs_s2048     -s 2048 -c 4096
ntfs ntfs_s4096     -s 4096 -c 8192

# ISO 9660 with Joliet: the Joliet volume name keeps only 16 characters.
iso_with_file joliet.iso A_LONG_VOLUME_LABEL_FOR_TESTS -J
iso_with_file plain.iso PLAIN

# An MBR disk with a chosen disk signature, and a GPT disk's protective MBR.
truncate -s 8M mbr.img
printf 'label: dos\nlabel-id: 0x1234abcd\n2048,4096,c,*\n6144,,7\n' | sfdisk -q mbr.img >/dev/null
head_of mbr.img
truncate -s 8M gpt.img
sgdisk -o -n 1:2048:0 gpt.img >/dev/null 2>&1 # -q would skip the write
head_of gpt.img
