#!/usr/bin/env bash
# Test data of the array and dynamic-disk tests, made by the independent
# tools:
#   vol.img        4 MiB FAT16 volume (8192 sectors) (mkfs.fat, files copied in by mcopy);
#                  vol.list its listing by mdir -/ -b
#   ntfs.img       8 MiB NTFS volume (mkntfs, files copied in by ntfscp);
#                  ntfs.list its listing by ntfsls -R
#   NAME.N         members of vol.img (ntfs-stripe: of ntfs.img) split by
#                  make_members.py: span (3 uneven), stripe units 1/16/128
#                  over 2/3/4 members (16 sectors of 0xEE before the data),
#                  mirror of 2, RAID 5 in the four layouts over 3 members
#                  (unit 16) and left symmetric over 4 (unit 64)
#   ldm/           dynamic disks disk1.img, disk2.img (MBR, type 0x42) and
#                  disk3.img (GPT, sgdisk types 4201/4200) holding a simple,
#                  spanned, striped, mirrored and RAID 5 volume, each a small
#                  FAT12 volume (mkfs.fat) ldm/NAME.img; ldm/ldmtool.txt what
#                  ldmtool shows of them (absent without ldmtool)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"

# A FAT16 volume with a few files in folders.
mkfs.fat -C -F 16 -s 1 -g 255/63 -n ARRAYS vol.img 4096 >/dev/null # 1 KiB blocks
python3 -c "import random,sys; random.seed(7); sys.stdout.buffer.write(bytes(random.getrandbits(8) for _ in range(300000)))" > big.bin
head -c 70000 big.bin > mid.bin
echo "small file" > small.txt
mmd -i vol.img ::/DOCS ::/DOCS/DEEP
mcopy -i vol.img big.bin ::/BIG.BIN
mcopy -i vol.img mid.bin ::/DOCS/MID.BIN
mcopy -i vol.img small.txt ::/DOCS/DEEP/SMALL.TXT
mcopy -i vol.img small.txt ::/README.TXT
mdir -/ -b -i vol.img > vol.list

m="python3 $here/make_members.py"
$m vol.img span span --sizes 1000,3000
$m vol.img stripe1 stripe --unit 1 --members 2 --lead 16
$m vol.img stripe16 stripe --unit 16 --members 3 --lead 16
$m vol.img stripe128 stripe --unit 128 --members 4 --lead 16
$m vol.img mirror mirror --members 2
for layout in ls la rs ra; do
  $m vol.img raid5-$layout raid5 --unit 16 --members 3 --layout $layout
done
$m vol.img raid5-ls4 raid5 --unit 64 --members 4 --layout ls

# An NTFS volume over a stripe.
truncate -s 8M ntfs.img
mkntfs -F -Q -q -L ARRAYNTFS ntfs.img >/dev/null 2>&1
ntfscp -q ntfs.img big.bin big.bin >/dev/null 2>&1
ntfscp -q ntfs.img mid.bin mid.bin >/dev/null 2>&1
ntfsls -R ntfs.img 2>/dev/null | sort > ntfs.list
$m ntfs.img ntfs-stripe stripe --unit 16 --members 2
rm -f big.bin mid.bin small.txt

# Dynamic disks.
mkdir ldm && cd ldm
for v in simple span stripe mirror raid5; do
  sectors=4096
  [ $v = stripe ] && sectors=4608
  mkfs.fat -C -F 12 -n "${v^^}" $v.img $((sectors / 2)) >/dev/null
  echo "hello $v" > hello.txt
  mcopy -i $v.img hello.txt ::/HELLO.TXT
  mdir -/ -b -i $v.img > $v.list
done
rm -f hello.txt
truncate -s 16M disk3.img
sgdisk -a 1 -n 1:34:2081 -t 1:4201 -n 2:2082:0 -t 2:4200 disk3.img >/dev/null
field() { sgdisk -i "$1" disk3.img | awk -v f="$2" '$0 ~ f { print $3 }'; }
echo "$(field 1 'First sector') $(field 1 'Last sector') $(field 2 'First sector') $(field 2 'Last sector')" > gpt.txt
python3 "$here/make_ldm.py" . .
if command -v ldmtool >/dev/null; then
  python3 "$here/ldm_show.py" disk1.img disk2.img disk3.img > ldmtool.txt
fi
