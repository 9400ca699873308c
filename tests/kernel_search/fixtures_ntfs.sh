#!/usr/bin/env bash
# A tree of files and folders made through the ntfs-3g mount of a volume
# made by mkntfs (sizes by truncate, modified and accessed times by touch,
# attributes through ntfs-3g's system.ntfs_attrib_be), then some of it
# removed by rm, and one record's times and attributes changed behind the
# folder index's back:
#   search.img    the volume (a whole-disk volume, no partition table)
#   deleted.txt   the removed files and folders, one path a line
# Without root, FUSE or the tools the script writes SKIPPED and ends well.
set -uo pipefail
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export TZ=UTC LC_ALL=C

skip() { echo "$1" > "$out/SKIPPED"; echo "skipped: $1"; exit 0; }
[ "$(id -u)" = 0 ] || skip "not root"
[ -c /dev/fuse ] || skip "no /dev/fuse"
for t in mkntfs ntfs-3g setfattr fls python3; do
  command -v "$t" >/dev/null || skip "no $t"
done
mnt=$out/mnt
mkdir -p "$mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt" || true; }
trap cleanup EXIT
truncate -s 16M search.img
mkntfs -Q -F -q -c 4096 -L Search search.img >/dev/null 2>&1 || skip "mkntfs failed"
ntfs-3g search.img "$mnt" 2>/dev/null || skip "ntfs-3g cannot mount here"
set -e

t=$mnt
mkdir -p $t/Data/Sub/Deeper $t/Other "$t/Gone folder/Inner folder" $t/Empty
file() { # path size modified accessed
  truncate -s "$2" "$t/$1"
  touch -m -d "$3" "$t/$1"
  touch -a -d "$4" "$t/$1"
}
file "Data/report.doc" 1000 "2020-01-05 10:00:00" "2024-01-05 10:00:00"
file "Data/Old report.doc" 0 "2020-03-01 12:30:10" "2020-03-01 12:30:10"
file "Data/REPORT1" 5000 "2020-05-01 18:00:00" "2023-05-01 18:00:01"
file "Data/repo.rt" 4999 "2021-02-02 02:02:02" "2021-02-03 00:00:00"
file "Data/a.doc.bak" 1001 "2021-04-04 04:04:04" "2022-12-31 23:59:59"
file "Data/a.do" 999 "2021-06-06 06:06:06" "2023-01-01 00:00:00"
file "Data/xabcx" 10 "2021-08-08 08:08:08" "2021-08-08 08:08:08"
file "Data/ac" 20 "2021-10-10 10:10:10" "2022-10-10 10:10:10"
file "Data/abb" 30 "2021-12-12 12:12:12" "2024-12-12 12:12:12"
file "Data/ab" 40 "2022-01-01 00:00:00" "2022-01-01 00:00:01"
file "Data/ca" 50 "2022-02-02 20:20:20" "2023-02-02 20:20:20"
file "Data/notes.txt" 70000 "2022-03-03 03:03:04" "2023-03-03 03:03:03"
file "Data/Sub/deep.txt" 123456 "2022-04-04 04:04:04" "2023-04-04 04:04:04"
file "Data/Sub/Deeper/x.TXT" 1 "2022-05-05 05:05:06" "2023-05-05 05:05:05"
file "Data/Sub/Deeper/data file.bin" 65536 "2022-06-06 06:06:06" "2023-06-06 06:06:06"
file "Other/y.txt" 3000 "2022-07-07 07:07:08" "2023-07-07 07:07:07"
file "Other/report copy.txt" 3001 "2022-08-08 08:08:08" "2023-08-08 08:08:08"
file "Gone folder/gone report.txt" 2000 "2022-09-09 09:09:10" "2023-09-09 09:09:09"
file "Gone folder/Inner folder/inner doc.doc" 2500 "2022-10-10 10:10:10" "2023-10-10 10:10:10"
file "top.txt" 42 "2023-01-01 23:59:58" "2023-01-02 00:00:00"
file "removed file.doc" 777 "2023-02-02 12:00:00" "2023-02-02 12:00:00"
# Read-only, hidden and system, as NTFS keeps them.
setfattr -n system.ntfs_attrib_be -v 0x00000021 "$t/Data/report.doc"
setfattr -n system.ntfs_attrib_be -v 0x00000022 "$t/Data/ab"
setfattr -n system.ntfs_attrib_be -v 0x00000024 "$t/Other/y.txt"
rm "$t/removed file.doc" "$t/Other/report copy.txt" "$t/Data/Sub/Deeper/data file.bin"
rm -rf "$t/Gone folder"
printf '%s\n' 'removed file.doc' 'Other/report copy.txt' 'Data/Sub/Deeper/data file.bin' 'Gone folder' \
  'Gone folder/gone report.txt' 'Gone folder/Inner folder' 'Gone folder/Inner folder/inner doc.doc' > deleted.txt
# Folder times last: removing and adding entries moves them.
find $t -mindepth 1 -type d -exec touch -m -d "2019-12-31 10:00:00" {} + -exec touch -a -d "2019-12-31 11:00:00" {} +
umount "$mnt"

# Data/ca: modified 2025-05-05, accessed 2025-06-06 and hidden in its
# record's standard information only; the folder index and the record's
# name keep the times and attributes ntfs-3g wrote, as a volume whose
# index copies went stale has them.
rec=$(fls -r -p search.img | sed -n 's|^r/r \([0-9]*\)-.*\tData/ca$|\1|p')
python3 - search.img "$rec" <<'PY'
import struct, sys
img, rec = sys.argv[1], int(sys.argv[2])
f = open(img, 'r+b')
bs = f.read(512)
bps = struct.unpack_from('<H', bs, 11)[0]; spc = bs[13]
pos = struct.unpack_from('<q', bs, 48)[0] * bps * spc + rec * 1024
f.seek(pos); r = bytearray(f.read(1024))
# The update sequence: the last two bytes of each sector stand in the array.
usa = struct.unpack_from('<H', r, 4)[0]
for i in range(1, 3):
    r[i * 512 - 2:i * 512] = r[usa + 2 * i:usa + 2 * i + 2]
off = struct.unpack_from('<H', r, 20)[0]
while struct.unpack_from('<I', r, off)[0] != 0x10:
    off += struct.unpack_from('<I', r, off + 4)[0]
si = off + struct.unpack_from('<H', r, off + 20)[0]
filetime = lambda unix: (unix + 11644473600) * 10000000
struct.pack_into('<q', r, si + 8, filetime(1746403200))
struct.pack_into('<q', r, si + 24, filetime(1749168000))
struct.pack_into('<I', r, si + 32, struct.unpack_from('<I', r, si + 32)[0] | 2)
for i in range(1, 3):
    r[usa + 2 * i:usa + 2 * i + 2] = r[i * 512 - 2:i * 512]
    r[i * 512 - 2:i * 512] = r[usa:usa + 2]
f.seek(pos); f.write(r)
PY
echo done > DONE
