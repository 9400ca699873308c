#!/usr/bin/env bash
# Volumes for the search command, made by the independent tools:
#   tree.img   FAT16 (mkfs.fat, mcopy -s -m from a tree dated by touch -d):
#              .txt, .bin and .md files in folders three deep, some mdel'd;
#              one root file's long name patched to hold "\" (python3)
#   old.img    NTFS (mkntfs, ntfs-3g): a file whose times touch set to 1965;
#              two folders whose names differ only in case, "Docs" and "DOCS"
#              (each with a subfolder)
# Beside them: tree.live (find: the live files and folders of the tree as
# copied, "/"-separated), tree.deleted (the paths mdel'd), old.info
# (ntfsinfo -F of the old file). search.map maps tree.img as S: and old.img
# as O:.
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export TZ=UTC LC_ALL=C.UTF-8
set -euo pipefail

rm -rf src && mkdir src
put() { mkdir -p "$(dirname "src/$1")"; head -c "$2" /dev/urandom > "src/$1"; touch -d "$3" "src/$1"; }
put readme.txt 1200 "2020-01-10 08:00"
put notes.md 300 "2019-05-05 12:00"
put docs/rep.txt 5000 "2021-06-15 23:00"
put docs/plan.TXT 800 "2021-06-14 09:30"
put docs/archive.txt.bak 700 "2018-02-02 02:02"
put docs/sub/deep/a.bin 9000 "2017-07-07 07:07"
put docs/sub/deep/b.txt 3000 "2021-06-16 00:30"
put docs/sub/c.txt 400 "2022-12-31 23:59"
put data/one.bin 2048 "2016-03-03 03:03"
put data/two.txt 2048 "2016-03-04 03:03"
put data/three.txt 111 "2016-03-05 03:03"
put "Long Folder Name/long file name.txt" 4321 "2023-01-01 00:00"
put docsXrep.txt 650 "2020-02-02 02:02"
mkdir -p src/empty.txt.d
mkfs.fat -C -F 16 -s 4 -n SEARCH16 -i 5e5e5e5e tree.img 16384 >/dev/null
mcopy -s -m -i tree.img src/* ::
mdel -i tree.img ::data/three.txt ::docs/sub/c.txt ::notes.md
printf '%s\n' data/three.txt docs/sub/c.txt notes.md > tree.deleted
rm src/data/three.txt src/docs/sub/c.txt src/notes.md
# The long name "docsXrep.txt" becomes "docs\rep.txt": the X of its long-name
# entry in the root directory is replaced.
python3 - tree.img <<'PY'
import struct, sys
path = sys.argv[1]
img = bytearray(open(path, 'rb').read())
bps, spc = struct.unpack_from('<HB', img, 11)
reserved, fats, rootents = struct.unpack_from('<HBH', img, 14)
fatsz = struct.unpack_from('<H', img, 22)[0]
root = (reserved + fats * fatsz) * bps
needle = 'docsX'.encode('utf-16-le')
at = img.find(needle, root, root + rootents * 32)
assert at > 0, 'long name not found'
img[at + 8:at + 10] = '\\'.encode('utf-16-le')
open(path, 'wb').write(img)
PY
(cd src && find . -mindepth 1 | sed 's|^\./||' | sed 's|docsXrep|docs\\rep|' | sort) > tree.live
rm -rf src

cat > search.map <<'MAP'
disk 0 tree.img
volume S on=disk0 offset=0
MAP

mnt=$out/mnt
mkdir -p "$mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt" || true; }
trap cleanup EXIT
why=$(ntfs_mount_ready "$mnt") || { echo "$why" > NTFS.SKIPPED; echo done > DONE; exit 0; }
truncate -s 16M old.img
mkntfs -Q -F -q -c 4096 -L OLDNT old.img >/dev/null 2>&1
ntfs-3g old.img "$mnt"
mkdir "$mnt/keep"
head -c 3000 /dev/urandom > "$mnt/keep/old.txt"
head -c 2000 /dev/urandom > "$mnt/keep/new.txt"
touch -d "1965-03-01 10:00" "$mnt/keep/old.txt"
touch -d "2021-01-01 10:00" "$mnt/keep/new.txt"
mkdir -p "$mnt/Docs/lower" "$mnt/DOCS/upper"
sync
umount "$mnt"
ntfsinfo -F /keep/old.txt old.img > old.info 2>&1 || true
cat >> search.map <<'MAP'
disk 1 old.img
volume O on=disk1 offset=0
MAP
echo done > DONE
