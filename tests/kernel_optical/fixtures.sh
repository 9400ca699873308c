#!/usr/bin/env bash
# ISO 9660 and UDF images made by the independent tools, with what those
# tools say about them:
#   ISO (genisoimage): plain.iso, level2.iso, level3.iso, joliet.iso (-J),
#       jr.iso (-J -R -hidden, 11 folder levels: moved into RR_MOVED);
#       (xorriso -as mkisofs -J -R): xo.iso with deep folders, a folder of
#       several blocks and empty files; parts.iso, two files A.BIN and B.BIN
#       whose extents follow one another (a test makes them one file of
#       two pieces)
#     NAME.l / NAME.jl   `isoinfo -l` / `isoinfo -J -l`
#     NAME.d             `isoinfo -d`
#     NAME.files         "index<TAB>isoinfo path" per file, NAME.x/INDEX its
#                        content by `isoinfo -x`
#   UDF (mkudffs --media-type=hd, filled by udfclient):
#       u102.img, u150.img, u201.img  512-byte blocks at UDF 1.02/1.50/2.01
#       u2048.img                     2048-byte blocks, 2.01, empty
#       udfpart.img                   a disk whose partition 1 (type 0x07,
#                                     sector 2048) holds u201's volume
#       label16.img                   a label in Cyrillic (16-bit form)
#       gudf.iso                      genisoimage -udf (2048-byte blocks):
#                                     non-ASCII names, deep folders, a file
#                                     of 3 MB, an empty file
#       cdr.img                       --media-type=cdr (a virtual partition)
#     NAME.info          `udfinfo`
#     NAME.7z            `7zz l -slt`, NAME.out/ its `7zz x`
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export TZ=UTC LC_ALL=C.UTF-8

# ---- ISO 9660 ---------------------------------------------------------------
mkdir -p isotree/sub/deeper isotree/many isotree/emptydir
printf 'no extension\n' > isotree/README
printf 'some notes\n' > isotree/notes.txt
: > isotree/empty.dat
: > isotree/sub/empty2.txt
printf 'keep out\n' > isotree/hidden.txt
printf 'a file in sub\n' > isotree/sub/a.txt
head -c 10000 /dev/urandom > isotree/sub/deeper/b.bin
head -c 300000 /dev/urandom > isotree/large.bin
for i in $(seq -w 1 120); do printf 'file %s\n' "$i" > "isotree/many/file_with_a_long_name_$i.txt"; done
touch -d '2021-03-07 15:03:00' isotree/notes.txt
deep=isotree/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/l11
mkdir -p "$deep" && printf 'at the bottom\n' > "$deep/leaf.txt"

genisoimage -quiet -V PLAIN -o plain.iso isotree 2>/dev/null
genisoimage -quiet -iso-level 2 -V LEVEL2 -o level2.iso isotree 2>/dev/null
genisoimage -quiet -iso-level 3 -V LEVEL3 -o level3.iso isotree 2>/dev/null
genisoimage -quiet -J -V JOLIET -o joliet.iso isotree 2>/dev/null
genisoimage -quiet -J -R -hidden hidden.txt -V JR -o jr.iso isotree 2>/dev/null
make_iso -quiet -J -R -V XORRISO -o xo.iso isotree

mkdir -p partstree
head -c 8192 /dev/urandom > partstree/A.BIN
head -c 5000 /dev/urandom > partstree/B.BIN
genisoimage -quiet -V PARTS -o parts.iso partstree 2>/dev/null
rm -rf partstree

for image in plain level2 level3 joliet jr xo parts; do
  isoinfo -l -i $image.iso > $image.l
  isoinfo -d -i $image.iso > $image.d
  if grep -q '^Joliet' $image.d; then isoinfo -J -l -i $image.iso > $image.jl; fi
  mkdir -p $image.x
  n=0
  : > $image.files
  isoinfo -f -i $image.iso | while IFS= read -r path; do
    case "$path" in *';'*) ;; *) continue ;; esac
    n=$((n + 1))
    isoinfo -i $image.iso -x "$path" > "$image.x/$n"
    printf '%s\t%s\n' "$n" "$path" >> $image.files
  done
done

# ---- UDF ----------------------------------------------------------------------
# udfclient fails once a folder outgrows its file entry (a few names):
# every folder holds two or three.
mkdir -p udftree/d1/d2/d3/d4/d5/d6/emptydir
printf 'deep down\n' > udftree/d1/d2/d3/d4/d5/d6/deep.txt
head -c 70000 /dev/urandom > udftree/d1/inside.bin
printf 'in d2\n' > udftree/d1/d2/note.txt
: > udftree/empty.txt
printf 'tiny' > udftree/tiny.txt
head -c 3000000 /dev/urandom > udftree/big.bin

# fill IMAGE: the tree put into the volume's root by udfclient (one
# session; it fails on a folder once it has gone on elsewhere, so the
# files of the root go first and d1 holds one branch).
fill() {
  local image=$1 vol
  vol=$(cd udftree && printf 'ls\nquit\n' | udfclient "../$image" 2>/dev/null | awk '/^drwx/{print $NF; exit}')
  (cd udftree && printf 'cd %s\nmput big.bin tiny.txt empty.txt d1\nquit\n' "$vol" | udfclient -W "../$image" >/dev/null 2>&1)
}

udf() { # IMAGE SIZE [mkudffs options]
  local image=$1 size=$2; shift 2
  rm -f "$image" && truncate -s "$size" "$image"
  mkudffs --media-type=hd "$@" "$image" >/dev/null 2>&1
}
# udfclient waits seconds for its disc to settle: the images fill side by side.
udf u102.img 8M --udfrev=0x0102 --blocksize=512 --label=UDF102 && fill u102.img &
udf u150.img 8M --udfrev=0x0150 --blocksize=512 --label=UDF150 && fill u150.img &
udf u201.img 8M --udfrev=0x0201 --blocksize=512 --label=UDF201 && fill u201.img &
udf label16.img 4M --udfrev=0x0201 --blocksize=512 --label=Тест && fill label16.img &
udf u2048.img 16M --udfrev=0x0201 --blocksize=2048 --label=UDF2048
wait
rm -f cdr.img && truncate -s 8M cdr.img && mkudffs --media-type=cdr --blocksize=2048 cdr.img >/dev/null 2>&1

new_disk udfpart.img 10M <<'TABLE'
label: dos
start=2048, size=16384, type=7
TABLE
cp u201.img udfpart.vol && place_volume udfpart.vol udfpart.img 2048

mkdir -p gudftree/ordner gudftree/a/b/c/d/e/f/g
printf 'grüße\n' > 'gudftree/grüße.txt'
printf 'japan\n' > 'gudftree/ordner/日本語.txt'
printf 'deep\n' > gudftree/a/b/c/d/e/f/g/deep.txt
: > gudftree/a/empty.txt
head -c 3000000 /dev/urandom > gudftree/a/big.bin
genisoimage -quiet -udf -V GUDF -o gudf.iso gudftree 2>/dev/null
rm -rf gudftree udftree isotree

for image in u102.img u150.img u201.img u2048.img label16.img gudf.iso cdr.img; do
  udfinfo "$image" > "$image.info" 2>&1 || true
  7zz l -slt "$image" > "$image.7z" 2>&1 || true
  7zz x -y -o"$image.out" "$image" >/dev/null 2>&1 || true
done
