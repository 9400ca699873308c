#!/usr/bin/env bash
# Test data of the node tree, made by the independent tools:
#   mbr.img      128 MiB disk (sfdisk): a FAT16 primary, an active FAT32
#                primary, an extended container with two FAT12 logical
#                volumes and free space between and after them, free space
#                after the container
#   gpt.img      32 MiB GPT disk (sgdisk) with two partitions
#   zero.img     16 MiB of zeros
#   whole.img    16 MiB disk that is one FAT16 volume without a table
#   floppy.img   1.44 MB FAT12 floppy
#   cd.iso       an ISO 9660 disc (xorriso)
#   vol-N.txt    for each FAT volume (N = p1, p2, l5, l6, whole, floppy):
#                fatlabel, fatlabel -i, fsck.fat -nv and mdir of it
#   nodes.map    the device map of them all, with a disk without medium
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

# record NAME IMAGE: what the independent tools say of a FAT volume image.
record() {
  {
    echo "label=$(fatlabel "$2" | sed 's/ *$//')"
    echo "serial=$(fatlabel -i "$2")"
    fsck.fat -nv "$2" | sed -n 's/^ *\([0-9]*\) bytes per cluster$/cluster=\1/p'
    mdir -i "$2" :: | sed -n 's/^ *\([0-9 ]*\) bytes free$/free=\1/p' | tr -d ' ' | sed 's/free=/free=/'
  } > "vol-$1.txt"
}

new_disk mbr.img 128M <<'TABLE'
label: dos
start=2048, size=16384, type=6
start=18432, size=81920, type=c, bootable
start=100352, size=49152, type=5
start=102400, size=8192, type=1
start=120832, size=8192, type=1
TABLE
mkfs.fat -C -F 16 -s 2 -n PRIMARY16 -i 11112222 -h 2048 vol.img 8192 >/dev/null
mmd -i vol.img ::DIR
record p1 vol.img
place_volume vol.img mbr.img 2048
mkfs.fat -C -F 32 -s 1 -n ACTIVE32 -i 33334444 -h 18432 vol.img 40960 >/dev/null
record p2 vol.img
place_volume vol.img mbr.img 18432
mkfs.fat -C -F 12 -s 4 -n LOGICAL5 -i 55556666 -h 102400 vol.img 4096 >/dev/null
record l5 vol.img
place_volume vol.img mbr.img 102400
mkfs.fat -C -F 12 -s 4 -n LOGICAL6 -i 77778888 -h 120832 vol.img 4096 >/dev/null
record l6 vol.img
place_volume vol.img mbr.img 120832
sfdisk -d mbr.img > mbr-sfdisk.txt
sfdisk -F mbr.img > mbr-free.txt

truncate -s 32M gpt.img
sgdisk -n 1:2048:+8M -t 1:0700 -c 1:first -n 2:0:+8M -t 2:8300 -c 2:second gpt.img >/dev/null
for n in 1 2; do sgdisk -i "$n" gpt.img > "gpt-$n.txt"; done

truncate -s 16M zero.img

mkfs.fat -C -F 16 -s 4 -n WHOLEDISK -i 9999AAAA whole.img 16384 >/dev/null
record whole whole.img

mkfs.fat -C -F 12 -n FLOPPY -i 0BADF00D floppy.img 1440 >/dev/null
record floppy floppy.img

mkdir -p cd
printf 'on the disc\n' > cd/readme.txt
make_iso -quiet -V NODECD -o cd.iso cd
rm -rf cd

cat > nodes.map <<'MAP'
disk 0 mbr.img
disk 1 gpt.img
disk 2 zero.img
disk 3 whole.img
disk 4 - nomedia
floppy A floppy.img
cdrom 0 cd.iso letter=R
volume C on=disk0 partition=1
volume D on=disk0 partition=2
MAP

# full.img: 32 MiB disk whose main table is full (four primaries), free
# space after them.
new_disk full.img 32M <<'TABLE'
label: dos
start=2048, size=8192, type=6
start=10240, size=8192, type=6
start=18432, size=8192, type=6
start=26624, size=8192, type=6
TABLE

# deleted.img: 16 MiB disk that is one FAT16 volume holding KEEP.TXT and a
# GONE.TXT removed by mdel; gone.txt is what mtype read of it before.
mkfs.fat -C -F 16 -s 4 -n SCANME deleted.img 16384 >/dev/null
printf 'kept file\n' > keep.txt
seq 1 400 > gone.txt
mcopy -i deleted.img keep.txt ::KEEP.TXT
mcopy -i deleted.img gone.txt ::GONE.TXT
mtype -i deleted.img ::GONE.TXT > gone.txt
mdel -i deleted.img ::GONE.TXT
rm -f keep.txt

# lost.img: 128 MiB disk whose FAT32 and NTFS partitions (each with the
# file KEPT.TXT, a copy of kept.txt) were removed by sfdisk --delete;
# lost-before.txt is sfdisk -d before the removal.
new_disk lost.img 128M <<'TABLE'
label: dos
start=2048, size=81920, type=c
start=86016, size=40960, type=7
TABLE
mkfs.fat -C -F 32 -s 1 -n LOST32 -i 5A5A5A5A -h 2048 vol.img 40960 >/dev/null
seq 1 300 > kept.txt
mcopy -i vol.img kept.txt ::KEPT.TXT
place_volume vol.img lost.img 2048
truncate -s $((40960 * 512)) ntfs.img
mkntfs -q -Q -F -p 86016 -H 255 -S 63 -L LOSTNTFS ntfs.img
ntfscp -q ntfs.img kept.txt KEPT.TXT
place_volume ntfs.img lost.img 86016
sfdisk -d lost.img > lost-before.txt
sfdisk -q --delete lost.img 2
sfdisk -q --delete lost.img 1

# fat2.img: 16 MiB disk (sfdisk), one FAT16 partition at 2048 whose folder
# DIR holds F01.TXT to F40.TXT over two 1 KiB clusters; its second FAT ends
# DIR's chain after the first cluster (".", ".." and F01-F30), the first
# FAT is as mkfs.fat and mtools left it. fat2-dir.txt: mdir -b of DIR.
new_disk fat2.img 16M <<'TABLE'
label: dos
start=2048, size=16384, type=6
TABLE
mkfs.fat -C -F 16 -s 2 -n TWOFATS -i 2FA72FA7 -h 2048 vol.img 8192 >/dev/null
mmd -i vol.img ::DIR
for i in $(seq -w 1 40); do printf 'file %s\n' "$i" > "F$i.TXT"; done
mcopy -i vol.img F??.TXT ::DIR/
rm -f F??.TXT
mdir -b -i vol.img ::DIR | sed 's#.*/##' | sort > fat2-dir.txt
python3 - vol.img <<'PY'
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    boot = f.read(512)
    bps, spc, reserved, fats, rootEntries = struct.unpack_from('<HBHBH', boot, 11)
    fatSectors = struct.unpack_from('<H', boot, 22)[0]
    f.seek((reserved + fats * fatSectors) * bps)
    root = f.read(rootEntries * 32)
    cluster = next(struct.unpack_from('<H', root, i + 26)[0] for i in range(0, len(root), 32)
                   if root[i:i + 11] == b'DIR        ')
    f.seek((reserved + fatSectors) * bps + 2 * cluster)
    f.write(struct.pack('<H', 0xFFFF))
PY
checked=$(fsck.fat -n vol.img 2>&1 || true)
grep -q 'FATs differ' <<<"$checked" || { echo "fat2.img: the FATs do not differ" >&2; exit 1; }
place_volume vol.img fat2.img 2048
rm -f vol.img
