#!/usr/bin/env bash
# Test data of the explorer windows, made by the independent tools:
#   files.img   64 MiB MBR disk (sfdisk): a FAT16 primary labelled FILES16
#               and a FAT32 primary labelled FILES32, filled by mmd/mcopy:
#               docs/ (three files, one removed again by mdel), a name of
#               255 characters, one holding "%s%n", a chain of 100 folders,
#               a folder "many" of 1,000 files; the FAT16 holds a folder
#               "big" of 20,000 empty files with 8.3 names
#   gpt.img     32 MiB GPT disk (sgdisk) with one FAT32 partition
#   cd.iso      an ISO 9660 disc (xorriso)
#   fat32-root.txt, fat32-docs.txt, fat32-many.txt: `mdir -b` of the
#               FAT32 volume's root, docs/ and many/ (after the mdel);
#               fat32-all.txt: `mdir -/ -b` of the whole volume
#               fat16-big.txt: `mdir -b` of the FAT16's big/
#   explorer.map  the device map of them all, with a disk without medium
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0

new_disk files.img 64M <<'TABLE'
label: dos
start=2048, size=16384, type=6
start=18432, size=81920, type=c
TABLE
mkfs.fat -F 16 -s 2 -n FILES16 -h 2048 --offset 2048 files.img 8192 >/dev/null 2>&1
mkfs.fat -F 32 -s 1 -n FILES32 -h 18432 --offset 18432 files.img 40960 >/dev/null 2>&1
v="files.img@@$((18432 * 512))"

mkdir -p src/docs src/many
printf 'read me\n' > src/readme.txt
printf 'some notes\n' > src/notes.txt
head -c 5000 /dev/urandom > src/data.bin
printf 'alpha\n' > src/docs/alpha.txt
printf 'beta beta\n' > src/docs/beta.txt
printf 'gone soon\n' > src/docs/gone.txt
long=$(printf 'n%.0s' $(seq 1 251)).txt
printf 'long name\n' > "src/$long"
printf 'format\n' > 'src/%s%n.txt'
for i in $(seq -w 1 1000); do printf '%s\n' "$i" > "src/many/f$i.txt"; done
deep=src$(printf '/d%.0s' $(seq 1 100))
mkdir -p "$deep" && printf 'deep\n' > "$deep/deep.txt"
mcopy -i "$v" -s -Q src/* ::/
mdel -i "$v" ::/docs/gone.txt
rm -rf src
for d in "" docs many; do mdir -i "$v" -b "::/$d" > "fat32-${d:-root}.txt"; done
mdir -i "$v" -/ -b :: > fat32-all.txt

# The FAT16's folder of 20,000 files. mcopy compares each new name with
# every one already in the folder: names whose first character changes from
# one file to the next (the numbers' digits reversed) and the C locale keep
# the copies quick.
mkdir -p src/big
(cd src/big && seq -w 1 20000 | rev | sed 's/$/.TXT/' | xargs touch)
LC_ALL=C mcopy -i "files.img@@$((2048 * 512))" -s -Q src/big ::/
rm -rf src
mdir -i "files.img@@$((2048 * 512))" -b ::/big > fat16-big.txt

truncate -s 32M gpt.img
sgdisk -n 1:2048:0 -t 1:0700 -c 1:data gpt.img >/dev/null
mkfs.fat -F 32 -s 1 -n GPT32 -h 2048 --offset 2048 gpt.img $(((65536 - 2048 - 34) / 2)) >/dev/null 2>&1

iso_with_file cd.iso EXPLCD

cat > explorer.map <<'MAP'
disk 0 files.img
disk 1 gpt.img
disk 2 - nomedia
cdrom 0 cd.iso letter=R
volume F on=disk0 partition=1
volume G on=disk0 partition=2
MAP
