#!/usr/bin/env bash
# Test devices for the platform layer, made by the independent tools:
#   disk0.img   16 MiB, MBR: FAT16 primary (sector 2048) and, in an extended
#               partition, a FAT12 logical drive (sector 20480), with files
#   disk1.img   8 MiB, GPT with one partition
#   cd.iso      ISO 9660 image labelled KVCD
#   floppy.img  1.44 MB FAT12 floppy
#   vol.img     4 MiB FAT16 volume of its own
#   devices.map the map of these, with relative paths
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export MTOOLS_SKIP_CHECK=1

new_disk disk0.img 16M <<'TABLE'
label: dos
label-id: 0x12345678
start=2048, size=16384, type=6
start=18432, size=14336, type=5
start=20480, size=12288, type=1
TABLE
mkfs.fat -C -F 16 -s 2 -n DISK0P1 -i 11112222 -h 2048 p1.img 8192 >/dev/null
mkfs.fat -C -F 12 -n LOGICAL -i 33334444 -h 20480 p5.img 6144 >/dev/null
printf 'first partition\r\n' > one.txt
seq 1 2000 > numbers.txt
mcopy -i p1.img one.txt ::ONE.TXT
mcopy -i p1.img numbers.txt ::NUMBERS.TXT
mcopy -i p5.img one.txt ::LOGICAL.TXT
place_volume p1.img disk0.img 2048
place_volume p5.img disk0.img 20480
rm -f one.txt numbers.txt

new_disk disk1.img 8M <<'TABLE'
label: gpt
start=2048, size=8192, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
TABLE

mkdir cdroot
printf 'on the disc\r\n' > cdroot/README.TXT
make_iso -quiet -V KVCD -o cd.iso cdroot
rm -rf cdroot

mkfs.fat -C -F 12 -n FLOPPY -i ABCD1234 floppy.img 1440 >/dev/null
mkfs.fat -C -F 16 -s 1 -n VOLUME -i 55556666 vol.img 4096 >/dev/null

cat > devices.map <<'MAP'
# Two disks, a CD and a floppy; the disk's partitions get C: and D:.
disk 0 disk0.img
disk 1 disk1.img
cdrom 0 cd.iso letter=E
floppy A floppy.img
volume C on=disk0 partition=1
volume D on=disk0 partition=2
MAP

# Maps that cannot be loaded: the program and tools/run must say why.
printf 'disk 0 disk0.img\nbogus line here\n' > bad-line.map
printf 'disk 0 no-such-disk.img\n' > missing-image.map
