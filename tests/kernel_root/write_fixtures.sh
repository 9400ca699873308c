#!/usr/bin/env bash
# Volumes the kernel mounts itself (no partition table, so the system lists
# no volume for them), made by mkfs.fat and filled by mtools:
#   fat12.img, fat16.img, fat32.img  each holding DIR/OLD.TXT (old.txt's
#               bytes) and SRC.BIN (src.bin's bytes, a few clusters long)
#   old.txt, src.bin
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

printf 'the old text of the file\n' > old.txt
head -c 5000 /dev/urandom > src.bin
make_volume() { # IMAGE FATBITS KIB
  mkfs.fat -C -F "$2" -s 1 -n "FAT$2" -i 1234ABCD "$1" "$3" >/dev/null
  mmd -i "$1" ::DIR
  mcopy -i "$1" old.txt ::DIR/OLD.TXT
  mcopy -i "$1" src.bin ::SRC.BIN
}
make_volume fat12.img 12 1440
make_volume fat16.img 16 20480
make_volume fat32.img 32 40960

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
