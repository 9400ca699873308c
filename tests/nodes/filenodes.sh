#!/usr/bin/env bash
# Volumes for the file, folder and recovery nodes, made by the independent
# tools, with what those tools say of them:
#   fat16.img    FAT16 (mkfs.fat, mmd, mcopy): folders three deep, long
#                names, an empty folder; some files and a folder mdel'd
#   fat32.img    an MBR disk (sfdisk) with one FAT32 partition (mkfs.fat):
#                a folder whose long name is patched to ".." (dd), a folder
#                whose entry points at the root's cluster (a loop), a
#                folder sharing the clusters of another, deleted files,
#                three JPEG pictures and a PNG (convert) for the signature
#                finder
#   ntfs.img     NTFS (mkntfs, ntfs-3g): folders, names Windows refuses
#                (CON, aux.txt, "a.", "trail ", "a:b", "x\..\..\evil"), files
#                rm'd; deep.img a chain of 1,100 folders with a file at the
#                bottom
# Beside each volume NAME: NAME.fls (fls -r -p), NAME.del (fls -r -d -p),
# NAME.sha1 and NAME.size (path<TAB>sha1, path<TAB>bytes of every file as
# written, deleted ones included), NAME.undel/ (tsk_recover for FAT, ntfsundelete -u for NTFS:
# what the peers get back of the deleted files), NAME.ls (mdir -/ -b -a or
# ntfsls -R -a -F). files.map maps them all, each volume on a disk of its
# own. NTFS needs root and FUSE:
# without them NTFS.SKIPPED says why and the FAT volumes are still made.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export TZ=UTC LC_ALL=C.UTF-8
set -e

# sha1 NAME DIR: path<TAB>sha1 and path<TAB>bytes of every file below DIR.
sha1() {
  (cd "$2" && find . -type f | sed 's|^\./||' | sort | while IFS= read -r p; do
     printf '%s\t%s\n' "$p" "$(sha1sum < "$p" | cut -d' ' -f1)"; done) > "$1.sha1"
  (cd "$2" && find . -type f -printf '%P\t%s\n' | sort) > "$1.size"
}
# undelsha NAME DIR: the same of what a peer recovered.
undelsha() {
  (cd "$2" && find . -type f | sed 's|^\./||' | sort | while IFS= read -r p; do
     printf '%s\t%s\n' "$p" "$(sha1sum < "$p" | cut -d' ' -f1)"; done) > "$1.undel.sha1"
}
# rnd FILE BYTES: random contents.
rnd() { mkdir -p "$(dirname "$1")"; head -c "$2" /dev/urandom > "$1"; }

# ---- FAT16 ----------------------------------------------------------------
rm -rf src && mkdir src
rnd src/top.txt 1200
rnd src/docs/report.txt 5000
rnd src/docs/notes.md 777
rnd src/docs/sub/deep/a.bin 100000
rnd src/docs/sub/deep/b.bin 3000
rnd "src/Long Name Folder/long file name.txt" 4321
for i in 1 2 3 4 5 6; do rnd "src/photos/img00$i.jpg" $((i * 7000)); done
rnd src/photos/old/x1.dat 2048
rnd src/photos/old/x2.dat 4096
rnd src/photos/old/top.txt 900
mkdir -p src/empty
: > src/docs/zero.txt
sha1 fat16 src
mkfs.fat -C -F 16 -s 4 -n FILES16 -i 16161616 fat16.img 32768 >/dev/null
mcopy -s -i fat16.img src/* ::
mdel -i fat16.img ::docs/notes.md ::photos/img003.jpg ::photos/old/x1.dat
fls -r -p fat16.img > fat16.fls
fls -r -d -p fat16.img > fat16.del || true
mdir -/ -b -a -i fat16.img :: > fat16.ls
rm -rf fat16.undel && tsk_recover fat16.img fat16.undel >/dev/null
undelsha fat16 fat16.undel

# ---- FAT32 on an MBR disk ---------------------------------------------------
rm -rf src && mkdir src
rnd src/keep.txt 3333
rnd src/evilname1/inside.txt 1111
rnd src/loop/inner.txt 222
rnd src/twin1/shared.txt 4444
mkdir -p src/twin2
rnd src/gone/lost.bin 9000
rnd src/work/draft.doc 12000
rnd src/work/final.doc 15000
# Pictures for the signature finder (ImageMagick), one of them deleted.
mkdir -p src/images
convert -size 200x150 plasma:fractal -seed 7 -quality 85 src/images/one.jpg
convert -size 160x120 gradient:red-blue src/images/two.jpg
convert -size 120x90 gradient:green-yellow -quality 90 src/images/three.jpg
convert -size 32x32 gradient: src/images/logo.png
sha1 fat32 src
mkfs.fat -C -F 32 -s 1 -n FILES32 -i 32323232 -h 2048 vol.img 131072 >/dev/null
mcopy -s -i vol.img src/* ::
mdel -i vol.img ::work/draft.doc ::gone/lost.bin ::images/two.jpg
# The folders' directory entries: patched in place with python (offsets
# from the boot sector's fields).
python3 - vol.img <<'PY'
import struct, sys
path = sys.argv[1]
img = bytearray(open(path, 'rb').read())
bps, spc = struct.unpack_from('<HB', img, 11)
reserved, fats = struct.unpack_from('<HB', img, 14)
fatsz = struct.unpack_from('<I', img, 36)[0]
rootclus = struct.unpack_from('<I', img, 44)[0]
data = (reserved + fats * fatsz) * bps
csize = bps * spc
def cluster(n): return data + (n - 2) * csize
def entries(start):
    for off in range(start, start + csize, 32):
        yield off
root = cluster(rootclus)
short = {}
for off in entries(root):
    if img[off] in (0, 0xE5) or img[off + 11] == 0x0F:
        continue
    name = bytes(img[off:off + 11]).decode('ascii', 'replace')
    short[name] = off
def first(off): return struct.unpack_from('<H', img, off + 20)[0] << 16 | struct.unpack_from('<H', img, off + 26)[0]
def setfirst(off, c):
    struct.pack_into('<H', img, off + 20, c >> 16)
    struct.pack_into('<H', img, off + 26, c & 0xFFFF)
# "evilname1": its long name becomes "..".
for off in entries(root):
    if img[off + 11] == 0x0F:
        chars = bytes(img[off + 1:off + 11]) + bytes(img[off + 14:off + 26]) + bytes(img[off + 28:off + 32])
        if chars.decode('utf-16-le', 'replace').startswith('evilname1'):
            new = '..'.encode('utf-16-le') + b'\0\0' + b'\xff' * 20
            img[off + 1:off + 11] = new[0:10]
            img[off + 14:off + 26] = new[10:22]
            img[off + 28:off + 32] = new[22:26]
# "loop" points at the root's own cluster; "twin2" at twin1's clusters.
setfirst(short['LOOP       '], rootclus)
setfirst(short['TWIN2      '], first(short['TWIN1      ']))
open(path, 'wb').write(img)
PY
fls -r -p vol.img > fat32.fls 2>/dev/null || true
rm -rf fat32.undel && tsk_recover vol.img fat32.undel >/dev/null 2>&1 || true
undelsha fat32 fat32.undel
new_disk fat32.img 80M <<'TABLE'
label: dos
start=2048, size=131072, type=c
TABLE
place_volume vol.img fat32.img 2048

cat > files.map <<'MAP'
disk 0 fat32.img
volume G on=disk0 partition=1
disk 1 fat16.img
volume F on=disk1 offset=0
MAP

# ---- NTFS (root and FUSE) ---------------------------------------------------
skip() { echo "$1" > "$out/NTFS.SKIPPED"; echo "NTFS skipped: $1"; echo done > "$out/DONE"; exit 0; }
set +e
[ "$(id -u)" = 0 ] || skip "not root"
[ -c /dev/fuse ] || skip "no /dev/fuse"
for t in mkntfs ntfs-3g ntfsls ntfsundelete; do command -v "$t" >/dev/null || skip "no $t"; done
mnt=$out/mnt
mkdir -p "$mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt" || true; }
trap cleanup EXIT
why=$(ntfs_mount_ready "$mnt") || skip "$why"
set -e

truncate -s 48M ntfs.img
mkntfs -Q -F -q -c 4096 -L FILESNT ntfs.img >/dev/null 2>&1
ntfs-3g ntfs.img "$mnt"
rm -rf src && mkdir src
rnd src/readme.txt 2500
rnd src/docs/plan.txt 8000
rnd src/docs/sub/data.bin 70000
rnd src/docs/sub/old.bin 30000
rnd src/photos/p1.jpg 50000
rnd src/photos/p2.jpg 60000
rnd src/trash/t1.bin 20000
rnd src/trash/t2.bin 10000
for n in CON aux.txt a. 'trail ' 'a:b' 'x\..\..\evil'; do rnd "src/hostile/$n" 1500; done
mkdir -p "src/hostile/NUL" && rnd "src/hostile/NUL/inside.txt" 700
mkdir -p "src/hostile/.. " && rnd "src/hostile/.. /dots.txt" 600
sha1 ntfs src
cp -r src/. "$mnt/"
sync
rm "$mnt/docs/sub/old.bin" "$mnt/photos/p2.jpg" "$mnt/trash/t1.bin" "$mnt/trash/t2.bin"
umount "$mnt"
fls -r -p ntfs.img > ntfs.fls
fls -r -d -p ntfs.img > ntfs.del || true
ntfsls -R -a -F ntfs.img > ntfs.ls 2>/dev/null || true
rm -rf ntfs.undel && mkdir ntfs.undel
ntfsundelete -u -m '*' -d ntfs.undel -f ntfs.img >/dev/null 2>&1 || true
# ntfsundelete writes whole clusters: each file is cut to the size it was
# written with.
while IFS=$'\t' read -r p size; do
  f="ntfs.undel/$(basename "$p")"
  [ -f "$f" ] && truncate -s "$size" "$f"
done < ntfs.size
undelsha ntfs ntfs.undel

truncate -s 64M deep.img
mkntfs -Q -F -q -c 4096 -L DEEPNT deep.img >/dev/null 2>&1
ntfs-3g deep.img "$mnt"
# Nested by renaming at the top (every path stays short): the chain grows
# by one folder per turn, the file at the bottom first.
printf 'top\n' > "$mnt/top.txt"
mkdir "$mnt/d" && printf 'bottom of the chain\n' > "$mnt/d/bottom.txt"
python3 - "$mnt" <<'PY'
import os, sys
m = sys.argv[1]
for i in range(2, 1101):
    os.mkdir(m + '/n')
    os.rename(m + '/d', m + '/n/d')
    os.rename(m + '/n', m + '/d')
    if i == 550:
        open(m + '/d/middle.txt', 'w').write('middle\n')
PY
sync
umount "$mnt"
fls -r -p deep.img > deep.fls 2>/dev/null || true

cat >> files.map <<'MAP'
disk 2 ntfs.img
volume N on=disk2 offset=0
disk 3 deep.img
volume D on=disk3 offset=0
MAP
rm -rf src
echo done > DONE
