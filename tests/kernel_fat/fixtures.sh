#!/usr/bin/env bash
# FAT volumes made and filled by the independent tools (mkfs.fat, mtools):
#   fat12.img   4000 KiB FAT12, 2 sectors per cluster, 64 root entries
#   fat16.img   16 MiB FAT16, 4 sectors per cluster
#   fat32.img   40 MiB FAT32, 1 sector per cluster
#   fat32b9.img 40 MiB FAT32 with its backup boot sector at 9 (mkfs.fat -b 9)
#   root100.img 1440 KiB FAT12 with 7 root sectors (112 entries), filled,
#               then given a root-entry count of 100: 6.25 sectors, which
#               the FAT format rounds up to the same 7 (mkfs.fat itself only
#               makes whole sectors, fsck.fat refuses such a volume and
#               mtools rounds down, so its listing is taken before)
# Each holds the same tree: lower-case, mixed-case, long, 26- and
# 255-character and non-ASCII names, a hidden file, an empty file, an empty
# folder, nested folders, a folder of many entries whose chain is split, a
# file that spans several FAT sectors, a fragmented file and, last, a file
# deleted with mdel while it was contiguous.
#   fat32z.img  40 MiB FAT32, 1 sector per cluster, 8.3 names only: 45
#               files, two in the root, eight in each of five folders and
#               three in a subfolder, each contiguous (the tests zero its
#               tables); fat32z.files and fat32z.data/ as below
#   dag.img     2 MiB FAT12 whose folders name one another's clusters
#               twice over, 40 deep, without a cycle (see the end)
#   chains16.img, chains32.img: a FAT16 of 1 KiB and a FAT32 of 512-byte
#               clusters holding DOCS with FILE1.BIN, FILE2.BIN and
#               FILE3.BIN (50, 205 and 207 KiB, each contiguous), the
#               folder Many of 60 long names (a chain of several clusters)
#               and TOP.TXT in the root; the tests damage their chains
#   bigfolder.img 40 MiB FAT32 of 512-byte clusters whose folder Big holds
#               5,200 empty files of 150-character names (13 slots each):
#               67,602 slots with "." and "..", past the 65,536 that FAT's
#               own rule allows and mtools writes anyway; 150 of them
#               deleted by mdel, 100 of those at the end. Beside it
#               bigfolder.fls (`fls -r -p`) and bigfolder.mdirb
#               (`mdir -/ -b -a`).
# Beside each of the first four:
#   NAME.mdir         the listing `mdir -/ -a` gives
#   NAME.files        one line per file: "index<TAB>mtools path"
#   NAME.data/INDEX   that file's content as mtools reads it (mcopy)
#   NAME.deleted      the deleted file's name, size and first cluster,
#                     NAME.deleted.bin its content
set -euo pipefail
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8

stamp() { touch -d "$1" "$2"; }

src=$out/src
mkdir -p "$src"
printf 'a lower-case name\r\n' > "$src/readme.txt"
printf 'UPPER CASE\r\n' > "$src/README2.TXT"
printf 'mixed\r\n' > "$src/mixedCase.Txt"
head -c 3000 /dev/urandom > "$src/A long file name with spaces.text"
printf 'twenty-six\n' > "$src/abcdefghijklmnopqrstuvw.yz"
long="Long-$(printf 'x%.0s' $(seq 1 246)).txt"
printf 'longest name\n' > "$src/$long"
printf 'non-ascii\n' > "$src/Grüße – 日本語.txt"
printf 'hidden\n' > "$src/HIDDEN.SYS"
: > "$src/empty.txt"
head -c 5000 /dev/urandom > "$src/deep.bin"
head -c 2048 /dev/urandom > "$src/a.bin"
head -c 2048 /dev/urandom > "$src/b.bin"
head -c 2048 /dev/urandom > "$src/c.bin"
head -c 20000 /dev/urandom > "$src/frag.bin"
head -c 7000 /dev/urandom > "$src/deleted file.bin"
i=0
for f in "$src"/*; do
  i=$((i + 1))
  stamp "2021-03-0$((i % 9 + 1)) 1$((i % 10)):0$((i % 6)):$((i * 7 % 60))" "$f"
done
mkdir -p "$src/many"
for n in $(seq -w 1 60); do
  printf 'entry %s\n' "$n" > "$src/many/file number $n with a long name.txt"
  stamp "2022-11-30 23:59:58" "$src/many/file number $n with a long name.txt"
done

fill() {
  local img=$1 bigsize=$2
  # The 21 slots of the longest name first: mtools grows a folder by one
  # cluster only, which a fuller root of 512-byte clusters cannot fit it in.
  mcopy -m -i "$img" "$src/$long" ::
  mcopy -m -i "$img" "$src/readme.txt" "$src/README2.TXT" "$src/mixedCase.Txt" \
    "$src/A long file name with spaces.text" "$src/abcdefghijklmnopqrstuvw.yz" \
    "$src/Grüße – 日本語.txt" "$src/HIDDEN.SYS" "$src/empty.txt" ::
  mattrib -i "$img" +h +s ::HIDDEN.SYS
  mmd -i "$img" ::EmptyDir ::Dir1 ::Dir1/Sub2 ::Dir1/Sub2/Deep3 ::Many
  mcopy -m -i "$img" "$src/deep.bin" ::Dir1/Sub2/Deep3/deep.bin
  # The folder gets its first entries, then other data, then the rest: its
  # chain is split.
  mcopy -m -i "$img" "$src"/many/"file number "0*.txt ::Many/
  head -c "$bigsize" /dev/urandom > "$src/big.bin"
  stamp "2020-02-29 12:34:56" "$src/big.bin"
  mcopy -m -i "$img" "$src/big.bin" ::Dir1/big.bin
  mcopy -m -i "$img" "$src"/many/"file number "[1-6]*.txt ::Many/
  # a, b, c in a row; b goes; frag.bin fills b's place and continues after c.
  mcopy -m -i "$img" "$src/a.bin" ::A.BIN
  mcopy -m -i "$img" "$src/b.bin" ::B.BIN
  mcopy -m -i "$img" "$src/c.bin" ::C.BIN
  mdel -i "$img" ::B.BIN
  # FAT32: mtools would go on after its next-free hint; without one it
  # searches from the start, as on FAT12/16.
  case "$img" in fat32*) printf '\xff\xff\xff\xff' | dd of="$img" bs=1 seek=1004 conv=notrunc status=none ;; esac
  mcopy -m -i "$img" "$src/frag.bin" ::Fragmented.bin
  # Last: a contiguous file, then deleted.
  mcopy -m -i "$img" "$src/deleted file.bin" "::deleted file.bin"
  local base=${img%.img}
  local first
  first=$(mdir -i "$img" -a :: >/dev/null; mshowfat -i "$img" "::deleted file.bin" | sed 's/.*<\([0-9]*\)[->].*/\1/')
  cp "$src/deleted file.bin" "$base.deleted.bin"
  printf 'deleted file.bin\t7000\t%s\n' "$first" > "$base.deleted"
  mdel -i "$img" "::deleted file.bin"

  mdir -/ -a -i "$img" :: > "$base.mdir"
  # Every file's content as mtools reads it, under a number (the names are
  # not all ASCII, and the tests also run under wine).
  local tree=$base.tree
  mkdir -p "$tree" "$base.data"
  mcopy -s -n -i "$img" '::*' "$tree/"
  : > "$base.files"
  local n=0
  while IFS= read -r path; do
    case "$path" in */) continue ;; esac
    n=$((n + 1))
    mv "$tree/${path#::/}" "$base.data/$n"
    printf '%s\t%s\n' "$n" "$path" >> "$base.files"
  done < <(mdir -/ -b -a -i "$img" ::)
  rm -rf "$tree"
}

mkfs.fat -C -F 12 -s 2 -r 64 -n FAT12VOL -i 12AB34CD fat12.img 4000 >/dev/null
fill fat12.img 800000

mkfs.fat -C -F 16 -s 4 -n "FAT16 VOL" -i 1600ABCD fat16.img 16384 >/dev/null
fill fat16.img 1500000

mkfs.fat -C -F 12 -s 1 -r 112 -n ROOT100 -i 10010010 root100.img 1440 >/dev/null
fill root100.img 200000
# 100 root entries take 6.25 sectors, rounded up to the 7 the data follows.
# (mtools itself rounds down, so the listing above was taken before.)
printf '\x64\x00' | dd of=root100.img bs=1 seek=17 conv=notrunc status=none

# fat32z.img: 40 MiB FAT32 of 512-byte clusters, a plain tree of 8.3 names
# (two files in the root, five folders of eight files, one subfolder of
# three) written by mcopy in one go, each file contiguous; the tests zero
# its tables. Beside it fat32z.files and fat32z.data/ as for the others.
mkdir -p zsrc
(
  cd zsrc
  for d in DOCS PICS MUSIC WORK MISC; do
    mkdir $d
    for i in 1 2 3 4 5 6 7 8; do head -c $(((i * i * 397) % 9000 + 1)) /dev/urandom > $d/F$i.BIN; done
  done
  mkdir DOCS/SUB
  for i in 1 2 3; do head -c $((i * 1500)) /dev/urandom > DOCS/SUB/S$i.BIN; done
  printf 'top\r\n' > TOP.TXT
  head -c 3000 /dev/urandom > BIG.BIN
)
mkfs.fat -C -F 32 -s 1 -n ZEROED -i 2e2e0032 fat32z.img 40960 >/dev/null
mcopy -s -m -i fat32z.img zsrc/* ::/
rm -rf zsrc
mkdir -p fat32z.data
: > fat32z.files
n=0
while IFS= read -r path; do
  case "$path" in */) continue ;; esac
  n=$((n + 1))
  mcopy -n -i fat32z.img "$path" fat32z.data/$n
  printf '%s\t%s\n' "$n" "$path" >> fat32z.files
done < <(mdir -/ -b -a -i fat32z.img ::)

mkfs.fat -C -F 32 -s 1 -n FAT32VOL -i 3200ABCD fat32.img 40960 >/dev/null
fill fat32.img 1500000
# The backup boot sector at 9 instead of 6.
mkfs.fat -C -F 32 -s 1 -b 9 -n BACKUP9 -i 3209ABCD fat32b9.img 40960 >/dev/null

# chains16.img, chains32.img.
mkdir -p chains/DOCS
head -c $((50 * 1024)) /dev/urandom > chains/DOCS/FILE1.BIN
head -c $((205 * 1024)) /dev/urandom > chains/DOCS/FILE2.BIN
head -c $((207 * 1024)) /dev/urandom > chains/DOCS/FILE3.BIN
printf 'top\r\n' > chains/TOP.TXT
for img in "chains16.img -F 16 -s 2 16384" "chains32.img -F 32 -s 1 40960"; do
  set -- $img
  mkfs.fat -C "$2" "$3" "$4" "$5" -n CHAINS -i c4a1c4a1 "$1" "$6" >/dev/null
  mcopy -s -i "$1" chains/DOCS chains/TOP.TXT ::
  mmd -i "$1" ::Many
  mcopy -i "$1" "$src"/many/* ::Many/
done
rm -rf chains

rm -rf "$src"

# dag.img: the root holds L01 and M01, both naming L01's cluster; L01 holds
# L02 and M02, both naming L02's; ... L39 holds L40 and M40; L40 holds
# F.TXT. Beside it a deleted tree of the same shape: XD01 .. XD40 (F.TXT in
# XD40) with XE01 .. XE40 beside them, removed by mdeltree (slots marked
# deleted, clusters freed), each XE slot then naming its XD's cluster. A
# listing that follows every entry meets 2^40 folders in either tree.
mkfs.fat -C -F 12 -s 2 -i 0DA60DA6 dag.img 2048 >/dev/null
live=() dead=() lpath=:: dpath=:: names=()
for k in $(seq -w 1 40); do
  live+=("$lpath/L$k" "$lpath/M$k") dead+=("$dpath/XD$k" "$dpath/XE$k")
  lpath=$lpath/L$k dpath=$dpath/XD$k
  names+=(-e "L$k        " -e "M$k        " -e $'\xe5'"D$k       " -e $'\xe5'"E$k       ")
done
mmd -i dag.img "${live[@]}" "${dead[@]}"
printf 'at the bottom\r\n' > F.TXT
mcopy -i dag.img F.TXT "$lpath/F.TXT"
mcopy -i dag.img F.TXT "$dpath/F.TXT"
rm F.TXT
mdeltree -i dag.img ::XD01 ::XE01
# Where each slot lies, by its 11-byte name (one pass over the image).
declare -A at
while IFS= read -r line; do
  [ -z "${at[${line#*:}]:-}" ] || { echo "dag.img: two slots ${line#*:}" >&2; exit 1; }
  at[${line#*:}]=${line%%:*}
done < <(LC_ALL=C grep -obUaF "${names[@]}" dag.img)
# M and XE slots get the start cluster (FAT12: the word at 26) of the L or
# XD slot of their level.
for k in $(seq -w 1 40); do
  for pair in "L$k        :M$k        " $'\xe5'"D$k       :"$'\xe5'"E$k       "; do
    from=${at[${pair%%:*}]:?} to=${at[${pair#*:}]:?}
    dd if=dag.img of=dag.img bs=1 skip=$((from + 26)) seek=$((to + 26)) count=2 conv=notrunc status=none
  done
done

# bigfolder.img (one mcopy: mtools searches the folder for each name, so a
# few thousand long names are quicker than 65,536 short ones).
pad=$(printf 'x%.0s' $(seq 1 144))
mkdir -p big
(cd big && seq -f "%05g-$pad" 1 5200 | xargs touch -d "2023-05-06 07:08:09")
mkfs.fat -C -F 32 -s 1 -n BIGFOLDER -i B16F01D0 bigfolder.img 40960 >/dev/null
mmd -i bigfolder.img ::Big
mcopy -m -i bigfolder.img big/* ::Big/
mdel -i bigfolder.img "::Big/0[0-4]?50-*" "::Big/051*"
rm -rf big
fls -r -p bigfolder.img > bigfolder.fls
mdir -/ -b -a -i bigfolder.img :: > bigfolder.mdirb
