#!/usr/bin/env bash
# A tree of files and folders (names for the mask cases, sizes made by
# truncate, times set by touch at even seconds, as FAT keeps them) copied
# onto a FAT16 volume by mcopy, then some of it removed by mdel/mdeltree:
#   search.img    the volume (a whole-disk volume, no partition table)
#   tree/         the tree as copied
#   live/         the tree without what was removed
#   deleted.txt   the removed files and the removed folder, one path a line
set -euo pipefail
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C

t=tree
mkdir -p $t/Data/Sub/Deeper $t/Other "$t/Gone folder/Inner folder" $t/Empty
n=0
file() { # path size time
  n=$((n + 1))
  truncate -s "$2" "$t/$1"
  touch -d "$3" "$t/$1"
}
file "Data/report.doc" 1000 "2020-01-05 10:00:00"
file "Data/Old report.doc" 0 "2020-03-01 12:30:10"
file "Data/REPORT1" 5000 "2020-05-01 18:00:00"
file "Data/repo.rt" 4999 "2021-02-02 02:02:02"
file "Data/a.doc.bak" 1001 "2021-04-04 04:04:04"
file "Data/a.do" 999 "2021-06-06 06:06:06"
file "Data/xabcx" 10 "2021-08-08 08:08:08"
file "Data/ac" 20 "2021-10-10 10:10:10"
file "Data/abb" 30 "2021-12-12 12:12:12"
file "Data/ab" 40 "2022-01-01 00:00:00"
file "Data/ca" 50 "2022-02-02 20:20:20"
file "Data/notes.txt" 70000 "2022-03-03 03:03:04"
file "Data/Sub/deep.txt" 123456 "2022-04-04 04:04:04"
file "Data/Sub/Deeper/x.TXT" 1 "2022-05-05 05:05:06"
file "Data/Sub/Deeper/data file.bin" 65536 "2022-06-06 06:06:06"
file "Other/y.txt" 3000 "2022-07-07 07:07:08"
file "Other/report copy.txt" 3001 "2022-08-08 08:08:08"
file "Gone folder/gone report.txt" 2000 "2022-09-09 09:09:10"
file "Gone folder/Inner folder/inner doc.doc" 2500 "2022-10-10 10:10:10"
file "top.txt" 42 "2023-01-01 23:59:58"
file "removed file.doc" 777 "2023-02-02 12:00:00"
find $t -mindepth 1 -type d -exec touch -d "2019-12-31 10:00:00" {} +

mkfs.fat -F 16 -C search.img 16384 >/dev/null
mcopy -s -m -i search.img $t/* ::/
mdel -i search.img '::/removed file.doc' '::/Other/report copy.txt' '::/Data/Sub/Deeper/data file.bin'
mdeltree -i search.img '::/Gone folder'
printf '%s\n' 'removed file.doc' 'Other/report copy.txt' 'Data/Sub/Deeper/data file.bin' 'Gone folder' > deleted.txt

cp -a $t live
rm -rf 'live/removed file.doc' 'live/Other/report copy.txt' 'live/Data/Sub/Deeper/data file.bin' 'live/Gone folder'
