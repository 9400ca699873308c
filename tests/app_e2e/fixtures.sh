#!/usr/bin/env bash
# The demo disk (two FAT partitions) and its device map, as tools/run gives
# them to the program; and a disk whose FAT32 partition was deleted from its
# table, with what the tools knew of it before.
set -euo pipefail
out=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# make-demo-disk writes below its own tree's build/: run a copy of it in a
# scratch tree, so that nothing of the real tree is touched.
mkdir -p "$work/tools"
cp "$src/tools/make-demo-disk" "$work/tools/"
"$work/tools/make-demo-disk" >/dev/null
rm -rf "$out" && mkdir -p "$out"
cp "$work/build/demo/demo-disk.img" "$work/build/demo/demo.map" "$out/"

# lost-disk.img: 48 MiB, MBR, one FAT32 partition (mkfs.fat) holding
#   README.TXT, GONE.BIN (mdel'd), DOCS/PLAN.TXT, DOCS/DATA.BIN
# whose table entry sfdisk then deleted. Beside it:
#   lost-table.json  sfdisk -J of the disk before the delete
#   lost-files.sha1  "sha1 path" of each file as mtype read it
#   lost-disk.sha1   sha1 of the finished image
#   lost.map         the image as the first physical disk, no volumes
. "$src/tests/support/fixture_disks.sh"
export MTOOLS_SKIP_CHECK=1
cd "$work"
disk=$out/lost-disk.img
new_disk "$disk" 48M <<'TABLE'
label: dos
start=2048, size=92160, type=c
TABLE
sfdisk -J "$disk" > "$out/lost-table.json"
mkfs.fat -C -F 32 -s 1 -n LOSTFAT32 -h 2048 p1.img $(( 92160 / 2 )) >/dev/null
printf 'Found again.\r\n' > README.TXT
seq 1 4000 > PLAN.TXT
head -c 40000 /dev/urandom > GONE.BIN
head -c 70000 /dev/urandom > DATA.BIN
mcopy -i p1.img README.TXT GONE.BIN ::
mmd -i p1.img ::DOCS
mcopy -i p1.img PLAN.TXT DATA.BIN ::DOCS/
: > "$out/lost-files.sha1"
for f in README.TXT GONE.BIN DOCS/PLAN.TXT DOCS/DATA.BIN; do
  echo "$(mtype -i p1.img "::$f" | sha1sum | cut -d' ' -f1) $f" >> "$out/lost-files.sha1"
done
mdel -i p1.img ::GONE.BIN
place_volume p1.img "$disk" 2048
sfdisk -q --delete "$disk" 1
sha1sum "$disk" | cut -d' ' -f1 > "$out/lost-disk.sha1"
printf '# The disk with the deleted partition, no volumes.\ndisk 0 lost-disk.img\n' > "$out/lost.map"

# search-disk.img: 40 MiB, MBR, one FAT32 partition (mkfs.fat; the device
# scan looks for it by default) filled by
# mcopy -s from a tree of .txt and .bin files, upper and lower case, in
# nested folders, whose table entry sfdisk then deleted. Beside it:
#   search-txt.count  how many names of mdir -/ -b end in .txt (any case)
#   search-txt.names  those lines of mdir -/ -b
#   search.map        the image as the first physical disk, no volumes
disk=$out/search-disk.img
new_disk "$disk" 40M <<'TABLE'
label: dos
start=2048, size=79872, type=c
TABLE
mkfs.fat -C -F 32 -s 1 -n SEARCHFAT -h 2048 s1.img $(( 79872 / 2 )) >/dev/null
mkdir -p tree/notes/old tree/data
echo top > tree/readme.txt
echo upper > tree/UPPER.TXT
echo plan > "tree/notes/Long Plan.txt"
echo old > tree/notes/old/first.txt
echo older > tree/notes/old/second.txt
head -c 3000 /dev/urandom > tree/blob.bin
head -c 5000 /dev/urandom > tree/data/one.bin
head -c 7000 /dev/urandom > tree/notes/old/txt.bin
mcopy -s -i s1.img tree/* ::
mdir -i s1.img -/ -b :: | grep -ci '\.txt$' > "$out/search-txt.count"
mdir -i s1.img -/ -b :: | grep -i '\.txt$' > "$out/search-txt.names"
place_volume s1.img "$disk" 2048
sfdisk -q --delete "$disk" 1
printf '# The disk with the deleted search partition, no volumes.\ndisk 0 search-disk.img\n' > "$out/search.map"

# bare-disk.img: 256 MiB whose table sfdisk wrote, with FAT32 (mkfs.fat) at
# 2048, NTFS (mkntfs) at 206848 and FAT16 (mkfs.fat) at 370688, each with a
# small file; then sector 0 zeroed, so that the disk has no table at all.
# Beside it:
#   bare-table.txt  sfdisk -d's start= lines of the disk before sector 0 went
#   bare-disk.sha1  sha1 of the finished image
#   bare.map        the image as the first physical disk, no volumes
disk=$out/bare-disk.img
new_disk "$disk" 256M <<'TABLE'
label: dos
start=2048, size=204800, type=c
start=206848, size=163840, type=7
start=370688, size=131072, type=6
TABLE
sfdisk -d "$disk" | grep 'start=' | sed 's/^[^:]*://' > "$out/bare-table.txt"
echo 'first of three' > ONE.TXT
mkfs.fat -C -F 32 -n BAREFAT32 -h 2048 b1.img $(( 204800 / 2 )) >/dev/null
mcopy -i b1.img ONE.TXT ::
place_volume b1.img "$disk" 2048
truncate -s $(( 163840 * 512 )) b2.img
mkntfs -Q -F -q -p 206848 -H 255 -S 63 -L BARENTFS b2.img >/dev/null 2>&1
place_volume b2.img "$disk" 206848
mkfs.fat -C -F 16 -n BAREFAT16 -h 370688 b3.img $(( 131072 / 2 )) >/dev/null
mcopy -i b3.img ONE.TXT ::
place_volume b3.img "$disk" 370688
dd if=/dev/zero of="$disk" bs=512 count=1 conv=notrunc status=none
fallocate -d "$disk" 2>/dev/null || true
sha1sum "$disk" | cut -d' ' -f1 > "$out/bare-disk.sha1"
printf '# The disk without a table, no volumes.\ndisk 0 bare-disk.img\n' > "$out/bare.map"

# recovery-disk.img: 96 MiB, MBR, a FAT32 partition (mkfs.fat, filled by
# mcopy) and an NTFS partition (mkntfs, files put by ntfscp); then the four
# table entries are zeroed, the signature kept: an initialised disk that
# looks empty. The disk answers S.M.A.R.T. as a drive does. Beside it:
#   recovery-fat.sha1   "sha1 path" of each FAT32 file as mcopy reads it
#                       from the image's range
#   recovery-fat.txt    the .txt names of mdir -/ -b of that range
#   recovery-ntfs.sha1  "sha1 name" of each NTFS file as ntfscat reads it
#   recovery-disk.sha1  sha1 of the finished image
#   recovery.skdump     `skdump --load` of the disk's S.M.A.R.T. pages
#   recovery.map        the image as the first physical disk, no volumes
disk=$out/recovery-disk.img
new_disk "$disk" 96M <<'TABLE'
label: dos
start=2048, size=81920, type=c
start=83968, size=81920, type=7
TABLE
mkfs.fat -C -F 32 -s 1 -n RECOVFAT32 -h 2048 r1.img $(( 81920 / 2 )) >/dev/null
rm -rf rtree && mkdir -p rtree/DOCS/OLD rtree/PICS
printf 'Read me first.\r\n' > rtree/README.TXT
seq 1 3000 > rtree/DOCS/PLAN.TXT
printf 'notes\n' > rtree/DOCS/NOTES.TXT
head -c 30000 /dev/urandom > rtree/DOCS/OLD/ARCHIVE.BIN
printf 'older\n' > rtree/DOCS/OLD/FIRST.TXT
head -c 50000 /dev/urandom > rtree/PICS/PHOTO.BIN
printf 'caption\n' > rtree/PICS/CAPTION.TXT
head -c 20000 /dev/urandom > rtree/DATA.BIN
mcopy -s -i r1.img rtree/* ::
place_volume r1.img "$disk" 2048
at="$disk@@$(( 2048 * 512 ))"
: > "$out/recovery-fat.sha1"
for f in README.TXT DATA.BIN DOCS/PLAN.TXT DOCS/NOTES.TXT DOCS/OLD/ARCHIVE.BIN DOCS/OLD/FIRST.TXT \
         PICS/PHOTO.BIN PICS/CAPTION.TXT; do
  echo "$(mcopy -n -i "$at" "::$f" - | sha1sum | cut -d' ' -f1) $f" >> "$out/recovery-fat.sha1"
done
mdir -i "$at" -/ -b :: | grep -i '\.txt$' > "$out/recovery-fat.txt"
truncate -s $(( 81920 * 512 )) r2.img
mkntfs -F -f -q -L RECOVNTFS -p 83968 -H 255 -S 63 r2.img >/dev/null
printf 'ntfs note\r\n' > NTNOTE.TXT
head -c 40000 /dev/urandom > NTBLOB.BIN
for f in NTNOTE.TXT NTBLOB.BIN; do ntfscp -f r2.img "$f" "$f" >/dev/null; done
: > "$out/recovery-ntfs.sha1"
for f in NTNOTE.TXT NTBLOB.BIN; do
  echo "$(ntfscat r2.img "$f" | sha1sum | cut -d' ' -f1) $f" >> "$out/recovery-ntfs.sha1"
done
place_volume r2.img "$disk" 83968
# The table's four entries zeroed; 0x55AA stays.
dd if=/dev/zero of="$disk" bs=1 seek=446 count=64 conv=notrunc status=none
sha1sum "$disk" | cut -d' ' -f1 > "$out/recovery-disk.sha1"

# The disk's ATA identify data and S.M.A.R.T. pages, and the same pages as
# a libatasmart blob for skdump.
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
ident = bytearray(512)
def text(offset, length, s):
    s = s.ljust(length)[:length].encode()
    for i in range(0, length, 2):
        ident[offset + i], ident[offset + i + 1] = s[i + 1], s[i]
text(20, 20, "RECOV0001")
text(46, 8, "1.0")
text(54, 40, "QV RECOVERY DISK")
struct.pack_into('<H', ident, 98, 0x0200)
struct.pack_into('<H', ident, 120, 0x8000)
struct.pack_into('<H', ident, 160, 0x0040)
struct.pack_into('<H', ident, 164, 0x0001)
struct.pack_into('<H', ident, 170, 0x0001)
data, thresholds = bytearray(512), bytearray(512)
struct.pack_into('<H', data, 0, 0x10)
struct.pack_into('<H', thresholds, 0, 0x10)
attributes = [(1, 0x000F, 110, 99, bytes([7, 1, 0, 0, 0, 0]), 6),
              (5, 0x0033, 100, 100, bytes([3, 0, 0, 0, 0, 0]), 36),
              (9, 0x0032, 90, 90, bytes([0x20, 0x4e, 0, 0, 0, 0]), 0),
              (194, 0x0022, 70, 55, bytes([0x1e, 0, 0, 0, 0, 0]), 40)]
for slot, (ident_, flags, value, worst, raw, threshold) in enumerate(attributes):
    o = 2 + 12 * slot
    data[o] = ident_
    struct.pack_into('<H', data, o + 1, flags)
    data[o + 3], data[o + 4] = value, worst
    data[o + 5:o + 11] = raw
    thresholds[o], thresholds[o + 1] = ident_, threshold
data[511] = (-sum(data[:511])) & 0xFF
thresholds[511] = (-sum(thresholds[:511])) & 0xFF
def tag(name, payload):
    return struct.pack('>II', int.from_bytes(name.encode(), 'big'), len(payload)) + bytes(payload)
for name, payload in (('id', ident), ('smart', data), ('thr', thresholds)):
    open(f'{out}/recovery-{name}.bin', 'wb').write(payload)
open(f'{out}/recovery.blob', 'wb').write(tag('IDFY', ident) + tag('SMST', struct.pack('>I', 1)) +
                                          tag('SMDT', data) + tag('SMTH', thresholds))
PY
skdump --load="$out/recovery.blob" > "$out/recovery.skdump" 2>&1 || true
printf '# The disk whose table entries are zeroed, with S.M.A.R.T. pages; no volumes.\ndisk 0 recovery-disk.img identify=recovery-id.bin smart=recovery-smart.bin thresholds=recovery-thr.bin\n' > "$out/recovery.map"

# odd-disk.img: 8 MiB whose table sfdisk wrote (one FAT16 partition,
# mkfs.fat), offered by the map as a disk of 520-byte sectors: a size
# some disks are formatted to and the program's sector transfer does not
# take. Beside it:
#   odd.map  the image as the first physical disk, sectorsize=520
disk=$out/odd-disk.img
new_disk "$disk" 8M <<'TABLE'
label: dos
start=2048, size=14336, type=6
TABLE
mkfs.fat -C -F 16 -s 1 -n ODDFAT16 -h 2048 o1.img $(( 14336 / 2 )) >/dev/null
place_volume o1.img "$disk" 2048
printf '# A disk of 520-byte sectors, no volumes.\ndisk 0 odd-disk.img sectorsize=520\n' > "$out/odd.map"

# wiped4k-disk.img: 384 MiB offered by the map as a disk of 4096-byte
# sectors: a GPT by fdisk -b 4096 with FAT32 (mkfs.fat -S 4096) at 256
# (71680 sectors) and NTFS (mkntfs -s 4096) at 71936 (16384 sectors), each
# with a small file; then both GPT headers and tables and the protective
# MBR zeroed, as a wipe of the table leaves a disk. Beside it:
#   wiped4k.layout  "start size" of each volume in 4096-byte sectors
#   wiped4k.map     the image as the first physical disk, sectorsize=4096
disk=$out/wiped4k-disk.img
truncate -s 384M "$disk"
printf 'g\nn\n1\n256\n+71679\nt\n11\nn\n2\n71936\n+16383\nt\n2\n11\nw\n' | fdisk -b 4096 "$disk" >/dev/null 2>&1
printf 'kept on a disk of large sectors\r\n' > KEPT4K.TXT
truncate -s $(( 71680 * 4096 )) w1.img
mkfs.fat -F 32 -S 4096 -s 1 -h 256 -n FAT4K w1.img >/dev/null
mcopy -i w1.img KEPT4K.TXT ::
dd if=w1.img of="$disk" bs=4096 seek=256 conv=notrunc,sparse status=none
truncate -s $(( 16384 * 4096 )) w2.img
mkntfs -F -q -Q -s 4096 -c 4096 -p 71936 -H 255 -S 63 -L NTFS4K w2.img >/dev/null 2>&1
ntfscp -f w2.img KEPT4K.TXT KEPT4K.TXT >/dev/null
dd if=w2.img of="$disk" bs=4096 seek=71936 conv=notrunc,sparse status=none
rm -f w1.img w2.img
total=$(( 384 * 1024 * 1024 / 4096 ))
dd if=/dev/zero of="$disk" bs=4096 count=6 conv=notrunc status=none
dd if=/dev/zero of="$disk" bs=4096 seek=$(( total - 5 )) count=5 conv=notrunc status=none
printf '256 71680\n71936 16384\n' > "$out/wiped4k.layout"
printf '# A wiped disk of 4096-byte sectors, no volumes.\ndisk 0 wiped4k-disk.img sectorsize=4096\n' > "$out/wiped4k.map"

# wide-disk.img: 96 MiB of 4096-byte sectors, GPT as fdisk -b 4096 writes it
# on such a disk: a FAT16 partition (mkfs.fat -S 4096) at 256 and an NTFS
# one (mkntfs -s 4096, NOTE.TXT put by ntfscp) at 8448, 8192 sectors each;
# then the NTFS partition's entry deleted by fdisk. Beside it:
#   wide-note.sha1  sha1 of NOTE.TXT as ntfscat reads it
#   wide.map        the image as the first physical disk, sectorsize=4096
disk=$out/wide-disk.img
rm -f "$disk" fat.img ntfs.img
truncate -s 96M "$disk"
printf 'g\nn\n1\n256\n+8191\nt\n11\nn\n2\n8448\n+8191\nt\n2\n11\nw\n' | fdisk -b 4096 "$disk" >/dev/null 2>&1
truncate -s $(( 8192 * 4096 )) fat.img
mkfs.fat -F 16 -S 4096 -s 1 -h 256 -n WIDEFAT16 fat.img >/dev/null
truncate -s $(( 8192 * 4096 )) ntfs.img
mkntfs -F -q -Q -s 4096 -c 4096 -p 8448 -H 255 -S 63 -L WIDENTFS ntfs.img >/dev/null 2>&1
printf 'on a disk of 4096-byte sectors\r\n' > NOTE.TXT
ntfscp -f ntfs.img NOTE.TXT NOTE.TXT >/dev/null
ntfscat ntfs.img NOTE.TXT | sha1sum | cut -d' ' -f1 > "$out/wide-note.sha1"
dd if=fat.img of="$disk" bs=4096 seek=256 conv=notrunc status=none
dd if=ntfs.img of="$disk" bs=4096 seek=8448 conv=notrunc status=none
rm -f fat.img ntfs.img
printf 'd\n2\nw\n' | fdisk -b 4096 "$disk" >/dev/null 2>&1
printf '# A disk of 4096-byte sectors whose NTFS entry is gone, no volumes.\ndisk 0 wide-disk.img sectorsize=4096\n' > "$out/wide.map"

# mapvol-fat.img: a 16 MiB FAT16 volume without a table (mkfs.fat), labelled
# MAPFAT, holding PLAN.TXT and GONE.BIN, the latter removed by mdel;
# mapvol-ntfs.img: a 32 MiB NTFS volume without a table (mkntfs), labelled
# MAPNTFS, holding NOTE.TXT (ntfscp). mapvol.map gives them as volumes of
# devices of their own (volume X file=IMAGE number=N, on disks the map does
# not have). Beside them mapvol-gone.sha1, sha1 of GONE.BIN as written.
rm -f mapvol-fat.img mapvol-ntfs.img
seq 1 3000 > PLAN.TXT
head -c 40000 /dev/urandom > GONE.BIN
sha1sum GONE.BIN | cut -d' ' -f1 > "$out/mapvol-gone.sha1"
mkfs.fat -C -F 16 -n MAPFAT "$out/mapvol-fat.img" 16384 >/dev/null
mcopy -i "$out/mapvol-fat.img" PLAN.TXT GONE.BIN ::
mdel -i "$out/mapvol-fat.img" ::GONE.BIN
truncate -s 32M "$out/mapvol-ntfs.img"
mkntfs -F -q -Q -L MAPNTFS "$out/mapvol-ntfs.img" >/dev/null 2>&1
printf 'a note on NTFS\r\n' > NOTE.TXT
ntfscp -f "$out/mapvol-ntfs.img" NOTE.TXT NOTE.TXT >/dev/null
printf '# Two volumes standing for devices of their own.\nvolume F file=mapvol-fat.img number=5\nvolume N file=mapvol-ntfs.img number=6\n' > "$out/mapvol.map"
