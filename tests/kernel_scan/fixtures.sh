#!/usr/bin/env bash
# Disks for the device scanner, made by the independent tools, each kept
# intact beside the damaged copies the scans read:
#   mbr.img          128 MiB MBR: FAT16 (2048, 16384), FAT32 right behind it
#                    (18432, 81920), an extended container (100352, 40960)
#                    with a FAT12 (102400, 8192) and an NTFS (112640, 16384)
#                    logical drive; free space after the container
#   mbr-wiped.img    mbr.img with sector 0 zeroed
#   mbr-noboot.img   mbr-wiped.img with the FAT32 and NTFS primary boot
#                    sectors zeroed too
#   moved.img        32 MiB, no table: a FAT16 volume made for hidden 40000
#                    sectors, written at sector 2048 (moved lower)
#   gpt.img          64 MiB GPT: FAT16 (2048, 16384), NTFS (18432, 16384);
#   gpt-wiped.img    the same with sector 0 and both GPT headers and tables
#                    zeroed
#   free.img         mbr.img whose FAT32 entry sfdisk deleted, and a FAT12
#                    volume (143360, 8192) in the free space after the
#                    container, which ends where the gap inside it ends
#   big.img          3 TiB sparse GPT, a FAT16 (2^32 + 2048, 16384) and an
#                    NTFS volume (2^32 + 20480, 16384) past sector 2^32
#   mft.img          128 MiB MBR: FAT16 (2048, 16384) and NTFS volumes of
#                    512-byte (18432, 32768), 4 KiB (51200, 32768) and
#                    64 KiB clusters (83968, 131072), filled through the
#                    ntfs-3g mount (folders, files, two removed with rm);
#                    mft-wiped.img without sector 0, mft-noprimary.img also
#                    without the NTFS primary boot sectors, mft-noboot.img
#                    without both boot sectors of each NTFS volume,
#                    mft-lost.img mft-noboot.img with the 4 KiB volume's
#                    folder Docs' record zeroed (its number in
#                    mft-lost.folder); NAME.ntfsls (`ntfsls -R -a -l`-like
#                    listing of each NTFS volume) and NAME.undelete
#                    (`ntfsundelete -s`) beside them; mft.img is skipped
#                    without FUSE
#   mftcl.img        40 MiB MBR: NTFS volumes of 1 KiB (2048, 32768) and
#                    16 KiB clusters (36864, 32768), filled through the
#                    ntfs-3g mount, sector 0 and both boot sectors of
#                    each volume zeroed; NAME.ntfsls and NAME.cat/ (the
#                    files as ntfscat read them before) beside it;
#                    skipped without FUSE
#   mftgrown.img     20 MiB: an NTFS volume (2048, 32768) whose $MFT grew
#                    past the length its record 0 gives, boot sectors
#                    gone (see its section below); skipped without FUSE
#   quickfmt.img     24 MiB: an NTFS volume (2048, 32768) filled through the
#                    ntfs-3g mount and formatted again by mkntfs -Q (see
#                    its section below); skipped without FUSE
#   three.img        256 MiB, sector 0 zeroed: FAT32 (2048, 100352), NTFS
#                    (102400, 262144), FAT16 (364544, 159744)
#   fatvol.img       8 MiB: one FAT16 partition at 2048 with files, folders
#                    and a deleted file (the drive scan data tests)
#   fuzz.img         48 MiB MBR for the mutation campaign: FAT12 (2048,
#                    4096), FAT16 (8192, 8192), NTFS (16384, 8192), FAT32
#                    (26624, 70000)
#   track.img        69 MiB MBR: a FAT32 (24576, 69632) whose first sector
#                    lies six sectors after a track start and an NTFS
#                    (124928, 16384) whose first sector is a track's last,
#                    where boot-sector copies of other volumes would lie;
#                    track1k.img the same in 1024-byte sectors
#   copySTART-bB[-table].img  64 MiB, an empty MBR (or one entry): a FAT32
#                    (START, 100000) whose boot-sector copy lies B sectors
#                    after it, START 24570, 63, 2016 and B 6, 12; the copy
#                    of copy24570-b6 lies on a 1 MiB boundary;
#                    copySTART-bB-noprimary.img has lost its primary, and
#                    copy24570-b6-h0-noprimary.img and -bare.img hold a
#                    volume made for hidden sectors 0 there (below)
#   copyntfs.img     64 MiB, an empty MBR: an NTFS (2048, 16385) whose copy
#                    lies on the 1 MiB boundary 18432; copyntfs-noprimary.img
#                    without its primary
# Beside them: NAME.layout ("start size code" of each volume the tools
# made), VOLUME.mdir (`mdir -/ -a` of each FAT volume before it was
# placed), ntfs.files (the NTFS volume's names, `ntfsls -R`), src/ (the files
# every volume holds), and
# NAME.testdisk (the log of `testdisk /log /cmd NAME analyze,search`).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8

mkdir -p src/Docs/Deep
printf 'hello from the scanner\r\n' > src/hello.txt
head -c 70000 /dev/urandom > src/big.bin
head -c 5000 /dev/urandom > src/Docs/Deep/deep.bin
printf 'a long name\n' > "src/Docs/A long file name.text"

# fat_volume FILE SECTORS BITS HIDDEN LABEL: a filled FAT volume of its own.
fat_volume() {
  local file=$1 sectors=$2 bits=$3 hidden=$4 label=$5
  rm -f "$file"
  local spc=1
  [ "$bits" = 12 ] && spc=4
  mkfs.fat -C -F "$bits" -s $spc -h "$hidden" -n "$label" -i 5ca11e$bits "$file" $((sectors / 2)) >/dev/null
  mcopy -s -i "$file" src/hello.txt src/big.bin src/Docs ::/
  mdir -/ -a -i "$file" > "$file.mdir"
}

# ntfs_volume FILE SECTORS HIDDEN LABEL: a filled NTFS volume of its own
# (filled through the ntfs-3g mount when FUSE works here).
ntfs_volume() {
  local file=$1 sectors=$2 hidden=$3 label=$4
  rm -f "$file"
  truncate -s $((sectors * 512)) "$file"
  mkntfs -F -q -Q -s 512 -c 4096 -p "$hidden" -H 255 -S 63 -L "$label" "$file" >/dev/null 2>&1
  mkdir -p mnt
  if ntfs-3g "$file" mnt 2>/dev/null; then
    cp -r src/hello.txt src/big.bin src/Docs mnt/ || true
    umount mnt
  fi
  ntfsls -R -f "$file" 2>/dev/null > "$file.files" || true
}

# --- mbr.img and its damaged copies ---------------------------------------
new_disk mbr.img 128M <<'TABLE'
label: dos
label-id: 0x5ca11e01
start=2048, size=16384, type=6
start=18432, size=81920, type=c
start=100352, size=40960, type=5
start=102400, size=8192, type=1
start=112640, size=16384, type=7
TABLE
fat_volume vol-v16.img 16384 16 2048 SCANFAT16
fat_volume vol-v32.img 81920 32 18432 SCANFAT32
# A FAT32 root folder of several clusters.
for i in $(seq 1 40); do printf 'root file %d\n' $i > src/root$i.txt; done
mcopy -i vol-v32.img src/root*.txt ::/
mdir -/ -a -i vol-v32.img > vol-v32.img.mdir
rm -f src/root*.txt
fat_volume vol-v12.img 8192 12 2048 SCANFAT12
ntfs_volume vol-vntfs.img 16384 2048 SCANNTFS
for v in v16 v32 v12; do cp vol-$v.img.mdir $v.mdir; done
cp vol-vntfs.img.files ntfs.files
dd if=vol-v16.img of=mbr.img bs=512 seek=2048 conv=notrunc status=none
dd if=vol-v32.img of=mbr.img bs=512 seek=18432 conv=notrunc status=none
dd if=vol-v12.img of=mbr.img bs=512 seek=102400 conv=notrunc status=none
dd if=vol-vntfs.img of=mbr.img bs=512 seek=112640 conv=notrunc status=none
printf '2048 16384 4\n18432 81920 8\n102400 8192 2\n112640 16384 16\n' > mbr.layout

cp --sparse=always mbr.img mbr-wiped.img
dd if=/dev/zero of=mbr-wiped.img bs=512 count=1 conv=notrunc status=none
cp --sparse=always mbr-wiped.img mbr-noboot.img
dd if=/dev/zero of=mbr-noboot.img bs=512 seek=18432 count=1 conv=notrunc status=none
dd if=/dev/zero of=mbr-noboot.img bs=512 seek=112640 count=1 conv=notrunc status=none
cp mbr.layout mbr-wiped.layout
cp mbr.layout mbr-noboot.layout

# --- a volume moved lower ---------------------------------------------------
truncate -s 32M moved.img
fat_volume vol-vmoved.img 16384 16 40000 MOVED16
cp vol-vmoved.img.mdir vmoved.mdir
dd if=vol-vmoved.img of=moved.img bs=512 seek=2048 conv=notrunc status=none
printf '2048 16384 4\n' > moved.layout

# --- GPT --------------------------------------------------------------------
truncate -s 64M gpt.img
sgdisk -q -n 1:2048:+8M -t 1:0700 -n 2:18432:+8M -t 2:0700 gpt.img >/dev/null
fat_volume vol-vg16.img 16384 16 2048 GPTFAT16
ntfs_volume vol-vgntfs.img 16384 18432 GPTNTFS
dd if=vol-vg16.img of=gpt.img bs=512 seek=2048 conv=notrunc status=none
dd if=vol-vgntfs.img of=gpt.img bs=512 seek=18432 conv=notrunc status=none
printf '2048 16384 4\n18432 16384 16\n' > gpt.layout
cp --sparse=always gpt.img gpt-wiped.img
last=$(( $(stat -c %s gpt.img) / 512 ))
dd if=/dev/zero of=gpt-wiped.img bs=512 count=34 conv=notrunc status=none
dd if=/dev/zero of=gpt-wiped.img bs=512 seek=$((last - 33)) count=33 conv=notrunc status=none
cp gpt.layout gpt-wiped.layout

# --- free areas -------------------------------------------------------------
cp --sparse=always mbr.img free.img
sfdisk -q --delete free.img 2
fat_volume vol-vfree.img 8192 12 143360 FREEFAT12
cp vol-vfree.img.mdir vfree.mdir
dd if=vol-vfree.img of=free.img bs=512 seek=143360 conv=notrunc status=none
printf '18432 81920 8\n143360 8192 2\n' > free.layout

# --- past sector 2^32 ---------------------------------------------------------
high=$((4294967296 + 2048))
truncate -s 3T big.img
sgdisk -q -n 1:$high:+8M -t 1:0700 -n 2:$((high + 18432)):+8M -t 2:0700 big.img >/dev/null
fat_volume vol-vb16.img 16384 16 0 BIGFAT16
ntfs_volume vol-vbntfs.img 16384 0 BIGNTFS
dd if=vol-vb16.img of=big.img bs=512 seek=$high conv=notrunc status=none
dd if=vol-vbntfs.img of=big.img bs=512 seek=$((high + 18432)) conv=notrunc status=none
printf '%d 16384 4\n%d 16384 16\n' $high $((high + 18432)) > big.layout

# --- NTFS volumes found by their MFT -----------------------------------------
# ntfs_filled FILE SECTORS HIDDEN LABEL CLUSTER: a volume filled through the
# ntfs-3g mount, two files removed; false without FUSE.
ntfs_filled() {
  local file=$1 sectors=$2 hidden=$3 label=$4 cluster=$5
  rm -f "$file"
  truncate -s $((sectors * 512)) "$file"
  mkntfs -F -q -Q -s 512 -c "$cluster" -p "$hidden" -H 255 -S 63 -L "$label" "$file" >/dev/null 2>&1
  mkdir -p mnt
  ntfs-3g "$file" mnt 2>/dev/null || return 1
  cp -r src/hello.txt src/big.bin src/Docs mnt/
  mkdir -p mnt/Gone mnt/Docs/Sub
  head -c 3000 /dev/urandom > mnt/Gone/removed.bin
  cp mnt/Gone/removed.bin "$file.removed"
  printf 'sub file\n' > mnt/Docs/Sub/sub.txt
  rm mnt/Gone/removed.bin
  umount mnt
}
if ntfs_filled vol-m512.img 32768 18432 MFT512 512 &&
   ntfs_filled vol-m4k.img 32768 51200 MFT4K 4096 &&
   ntfs_filled vol-m64k.img 131072 83968 MFT64K 65536; then
  new_disk mft.img 128M <<'TABLE'
label: dos
label-id: 0x5ca11e21
start=2048, size=16384, type=6
start=18432, size=32768, type=7
start=51200, size=32768, type=7
start=83968, size=131072, type=7
TABLE
  fat_volume vol-mfat.img 16384 16 2048 MFTFAT16
  dd if=vol-mfat.img of=mft.img bs=512 seek=2048 conv=notrunc status=none
  for v in m512:18432 m4k:51200 m64k:83968; do
    name=${v%%:*}; at=${v##*:}
    ntfsls -R -a -f vol-$name.img 2>/dev/null > $name.ntfsls || true
    ntfsundelete -s vol-$name.img 2>/dev/null > $name.undelete || true
    cp vol-$name.img.removed $name.removed
    dd if=vol-$name.img of=mft.img bs=512 seek=$at conv=notrunc status=none
  done
  ntfsinfo -F /Docs vol-m4k.img 2>/dev/null | sed -n 's/^Dumping Inode \([0-9]*\).*/\1/p' | head -1 > mft-lost.folder
  printf '2048 16384 4\n18432 32768 16\n51200 32768 16\n83968 131072 16\n' > mft.layout
  cp --sparse=always mft.img mft-wiped.img
  dd if=/dev/zero of=mft-wiped.img bs=512 count=1 conv=notrunc status=none
  cp --sparse=always mft-wiped.img mft-noprimary.img
  for at in 18432 51200 83968; do
    dd if=/dev/zero of=mft-noprimary.img bs=512 seek=$at count=1 conv=notrunc status=none
  done
  cp --sparse=always mft-noprimary.img mft-noboot.img
  for v in 18432:32768 51200:32768 83968:131072; do
    at=${v%%:*}; n=${v##*:}
    dd if=/dev/zero of=mft-noboot.img bs=512 seek=$((at + n - 1)) count=1 conv=notrunc status=none
  done
  cp --sparse=always mft-noboot.img mft-lost.img
  folder=$(cat mft-lost.folder)
  # 1 KiB records, $MFT at the cluster mkntfs chose (read from the boot sector).
  mftcl=$(od -An -t u8 -j 48 -N 8 vol-m4k.img | tr -d ' ')
  dd if=/dev/zero of=mft-lost.img bs=512 seek=$((51200 + mftcl * 8 + folder * 2)) count=2 conv=notrunc status=none
  for f in wiped noprimary noboot lost; do cp mft.layout mft-$f.layout; done
fi

# --- NTFS volumes of small and large clusters without boot sectors -------------
# mftcl.img: 1 KiB clusters (2048, 32768) and 16 KiB clusters (36864,
# 32768), filled like the volumes above, both boot sectors of each zeroed;
# NAME.ntfsls beside it (cl1k, cl16k), and NAME.cat/ the files as ntfscat
# read them before the damage.
if ntfs_filled vol-cl1k.img 32768 2048 CL1K 1024 &&
   ntfs_filled vol-cl16k.img 32768 36864 CL16K 16384; then
  new_disk mftcl.img 40M <<'TABLE'
label: dos
label-id: 0x5ca11e31
start=2048, size=32768, type=7
start=36864, size=32768, type=7
TABLE
  for v in cl1k:2048 cl16k:36864; do
    name=${v%%:*}; at=${v##*:}
    ntfsls -R -a -f vol-$name.img 2>/dev/null > $name.ntfsls || true
    mkdir -p $name.cat/Docs/Deep $name.cat/Docs/Sub
    for f in hello.txt big.bin Docs/Deep/deep.bin Docs/Sub/sub.txt; do
      ntfscat vol-$name.img "/$f" > "$name.cat/$f"
    done
    dd if=vol-$name.img of=mftcl.img bs=512 seek=$at conv=notrunc status=none
    dd if=/dev/zero of=mftcl.img bs=512 seek=$at count=1 conv=notrunc status=none
    dd if=/dev/zero of=mftcl.img bs=512 seek=$((at + 32767)) count=1 conv=notrunc status=none
  done
  dd if=/dev/zero of=mftcl.img bs=512 count=1 conv=notrunc status=none
  printf '2048 32768 16\n36864 32768 16\n' > mftcl.layout
fi

# --- an NTFS whose $MFT grew past what its record 0 says -------------------------
# mftgrown.img: 20 MiB, one NTFS volume of 4 KiB clusters (2048, 32768) that
# mkntfs made with a $MFT of one short run and that was then filled through
# the ntfs-3g mount, so that the $MFT grew in place: hello.txt, big.bin and
# Docs/ from src/, Many/ (80 small files) and Docs/streams.bin, whose
# fourteen named streams (set through the mount's xattr interface) pushed
# its name and half of its streams into an extension record of its
# $ATTRIBUTE_LIST. What is simulated: record 0 as mkntfs wrote it is put
# back into both the $MFT and $MFTMirr (a record 0 that never learnt of
# the growth), and sector 0 and both boot sectors are zeroed. Beside it,
# from the intact volume: grown.ntfsls, grown.cat/ (ntfscat of every file,
# and of each named stream of Docs/streams.bin as
# Docs/streams.bin:NAME), grown.extents (istat's clusters of every file's
# non-resident $DATA attributes as runs: "PATH NAME FIRST COUNT", NAME - for
# the unnamed one; the grown $MFT's own too) and grown.mft (the records
# record 0 gave the $MFT, the records it grew to, its first cluster).
# Skipped without FUSE.

# istat_runs IMAGE INODE PATH: istat's clusters of each non-resident $DATA
# attribute as "PATH NAME FIRST COUNT" runs.
istat_runs() {
  istat "$1" "$2" | awk -v path="$3" '
    /^Type: / {
      name = ""; have = 0
      if ($2 == "$DATA" && $0 ~ /Non-Resident/) {
        n = $0; sub(/.*Name: /, "", n); sub(/ .*/, "", n)
        name = n == "N/A" ? "-" : n
      }
      next
    }
    name != "" {
      for (i = 1; i <= NF; i++) {
        if ($i !~ /^[0-9]+$/) continue
        if (have && $i == last + 1) { count[k]++ } else { k++; who[k] = name; first[k] = $i; count[k] = 1; have = 1 }
        last = $i
      }
    }
    END { for (i = 1; i <= k; i++) print path, who[i], first[i], count[i] }'
}

# mft_data_size IMAGE: the $MFT's data size as istat gives it.
mft_data_size() {
  istat "$1" 0 | sed -n 's/^Type: \$DATA .*size: \([0-9]*\).*/\1/p' | head -1
}

grown_volume() {
  local vol=vol-grown.img
  rm -f $vol
  truncate -s $((32768 * 512)) $vol
  mkntfs -F -q -Q -s 512 -c 4096 -p 2048 -H 255 -S 63 -L GROWN $vol >/dev/null 2>&1 || return 1
  local mftcl mircl recorded
  mftcl=$(od -An -t u8 -j 48 -N 8 $vol | tr -d ' ')
  mircl=$(od -An -t u8 -j 56 -N 8 $vol | tr -d ' ')
  recorded=$(($(mft_data_size $vol) / 1024))
  dd if=$vol of=grown-record0.bin bs=512 skip=$((mftcl * 8)) count=2 status=none
  mkdir -p mnt
  ntfs-3g $vol mnt 2>/dev/null || return 1
  cp -r src/hello.txt src/big.bin src/Docs mnt/
  mkdir mnt/Many
  for i in $(seq 1 80); do printf 'small file %d\n' $i > mnt/Many/small$i.txt; done
  printf 'x' > mnt/Docs/streams.bin
  for i in $(seq -w 0 13); do
    setfattr -n user.stream$i -v "$(printf 'stream %s ' $i $i $i $i $i $i $i $i)" mnt/Docs/streams.bin
  done
  head -c 70000 /dev/urandom >> mnt/Docs/streams.bin
  (cd mnt && find . -type f | sed 's|^\./||' | sort) > grown.files
  umount mnt
  ntfsls -R -a -f $vol 2>/dev/null > grown.ntfsls || true
  rm -rf grown.cat && mkdir -p grown.cat
  : > grown.extents
  local f inode
  while IFS= read -r f; do
    mkdir -p "grown.cat/$(dirname "$f")"
    ntfscat $vol "/$f" > "grown.cat/$f"
    inode=$(ntfsinfo -F "/$f" $vol 2>/dev/null | sed -n 's/^Dumping Inode \([0-9]*\).*/\1/p' | head -1)
    istat_runs $vol "$inode" "$f" >> grown.extents
  done < grown.files
  rm -f grown.files
  for i in $(seq -w 0 13); do
    ntfscat -n stream$i $vol /Docs/streams.bin > "grown.cat/Docs/streams.bin:stream$i"
  done
  echo "$recorded $(($(mft_data_size $vol) / 1024)) $mftcl" > grown.mft
  istat_runs $vol 0 '$MFT' >> grown.extents
  # The record 0 mkntfs wrote, in the $MFT and in $MFTMirr.
  dd if=grown-record0.bin of=$vol bs=512 seek=$((mftcl * 8)) conv=notrunc status=none
  dd if=grown-record0.bin of=$vol bs=512 seek=$((mircl * 8)) conv=notrunc status=none
  rm -f grown-record0.bin
  dd if=/dev/zero of=$vol bs=512 count=1 conv=notrunc status=none
  dd if=/dev/zero of=$vol bs=512 seek=32767 count=1 conv=notrunc status=none
}
if grown_volume; then
  new_disk mftgrown.img 20M <<'TABLE'
label: dos
label-id: 0x5ca11e41
start=2048, size=32768, type=7
TABLE
  place_volume vol-grown.img mftgrown.img 2048
  dd if=/dev/zero of=mftgrown.img bs=512 count=1 conv=notrunc status=none
  printf '2048 32768 16\n' > mftgrown.layout
fi

# --- an NTFS volume formatted again over its files -----------------------------
# quickfmt.img: 24 MiB MBR, one NTFS partition (2048, 32768) of 4 KiB
# clusters that mkntfs made and the ntfs-3g mount filled (top.txt, alpha/
# with a1.txt and a2.bin, beta/ with b1.txt and gamma/g1.txt), then
# formatted again by mkntfs -Q under the label NEWNTFS, as a volume
# formatted by mistake is. Beside it: quickfmt.fls (`fls -r -p` of the
# volume before the second format, "d/d 64-144-1:<TAB>alpha"), quickfmt.src/
# (the files as they were copied in) and quickfmt.layout. Skipped without
# FUSE.
reformatted_volume() {
  local vol=vol-quick.img
  rm -rf $vol quickfmt.src && truncate -s $((32768 * 512)) $vol
  mkntfs -F -q -Q -s 512 -c 4096 -p 2048 -H 255 -S 63 -L OLDNTFS $vol >/dev/null 2>&1 || return 1
  mkdir -p quickfmt.src/alpha quickfmt.src/beta/gamma mnt
  printf 'a file of the old top folder\n' > quickfmt.src/top.txt
  printf 'first file of alpha\n' > quickfmt.src/alpha/a1.txt
  head -c 20000 /dev/urandom > quickfmt.src/alpha/a2.bin
  printf 'a file of beta\n' > quickfmt.src/beta/b1.txt
  head -c 9000 /dev/urandom > quickfmt.src/beta/gamma/g1.bin
  ntfs-3g $vol mnt 2>/dev/null || return 1
  cp -r quickfmt.src/. mnt/
  umount mnt
  fls -r -p $vol > quickfmt.fls
  mkntfs -F -q -Q -s 512 -c 4096 -p 2048 -H 255 -S 63 -L NEWNTFS $vol >/dev/null 2>&1 || return 1
}
if reformatted_volume; then
  new_disk quickfmt.img 24M <<'TABLE'
label: dos
label-id: 0x0f0a3a7e
start=2048, size=32768, type=7
TABLE
  place_volume vol-quick.img quickfmt.img 2048
  printf '2048 32768 16\n' > quickfmt.layout
else
  rm -rf vol-quick.img quickfmt.src quickfmt.fls
fi

# --- three volumes and nothing else ------------------------------------------
# A FAT32, an NTFS and a FAT16 volume one after the other, sector 0 zeroed:
# the NTFS volume's $MFTMirr (in its middle) holds copies of its first
# records, which must not make a volume of their own.
new_disk three.img 256M <<'TABLE'
label: dos
start=2048, size=100352, type=c
start=102400, size=262144, type=7
start=364544, size=159744, type=6
TABLE
mkfs.fat -C -F 32 -s 1 -h 2048 -n THREE32 -i 3e3e0032 vol-t32.img 50176 >/dev/null
ntfs_volume vol-tntfs.img 262144 102400 THREENTFS
mkfs.fat -C -F 16 -h 364544 -n THREE16 -i 3e3e0016 vol-t16.img 79872 >/dev/null
dd if=vol-t32.img of=three.img bs=512 seek=2048 conv=notrunc status=none
dd if=vol-tntfs.img of=three.img bs=512 seek=102400 conv=notrunc status=none
dd if=vol-t16.img of=three.img bs=512 seek=364544 conv=notrunc status=none
dd if=/dev/zero of=three.img bs=512 count=1 conv=notrunc status=none
printf '2048 100352 8\n102400 262144 16\n364544 159744 4\n' > three.layout
rm -f vol-t32.img vol-tntfs.img vol-t16.img

# --- mutation campaign disk ----------------------------------------------------
new_disk fuzz.img 48M <<'TABLE'
label: dos
start=2048, size=4096, type=1
start=8192, size=8192, type=6
start=16384, size=8192, type=7
start=26624, size=70000, type=c
TABLE
fat_volume vol-f12.img 4096 12 2048 FUZZ12
fat_volume vol-f16.img 8192 16 8192 FUZZ16
ntfs_volume vol-fntfs.img 8192 16384 FUZZNTFS
fat_volume vol-f32.img 70000 32 26624 FUZZ32
dd if=vol-f12.img of=fuzz.img bs=512 seek=2048 conv=notrunc status=none
dd if=vol-f16.img of=fuzz.img bs=512 seek=8192 conv=notrunc status=none
dd if=vol-fntfs.img of=fuzz.img bs=512 seek=16384 conv=notrunc status=none
dd if=vol-f32.img of=fuzz.img bs=512 seek=26624 conv=notrunc status=none
printf '2048 4096 2\n8192 8192 4\n16384 8192 16\n26624 70000 8\n' > fuzz.layout

# --- fatvol.img: a scanned volume's state saved and loaded -------------------
new_disk fatvol.img 8M <<'TABLE'
label: dos
label-id: 0x0fa70001
start=2048, size=12288, type=6
TABLE
mkfs.fat -C -F 16 -s 1 -n SCANVOL -i 5ca40001 -h 2048 vol-scandata.img 6144 >/dev/null
printf 'hello from %s\n' v.img > a.txt
head -c 70000 /dev/urandom > b.bin
mcopy -i vol-scandata.img a.txt b.bin ::/
mmd -i vol-scandata.img ::/DIR
mcopy -i vol-scandata.img a.txt ::/DIR/inner.txt
rm -f a.txt b.bin
printf 'going\n' > gone.txt && mcopy -i vol-scandata.img gone.txt ::/ && mdel -i vol-scandata.img ::/gone.txt && rm -f gone.txt
place_volume vol-scandata.img fatvol.img 2048

# --- volumes whose first sector lies where a copy would ----------------------
# track_volumes NAME BPS: a FAT32 (24576, 69632) six sectors after a track
# start (24570 = 390 x 63), where the boot-sector copy of a volume at the
# track start would lie, and an NTFS (124928, 16384) at a track's last
# sector, where the copy of a volume ending there would lie; each made for
# its place and holding hello.txt, behind an MBR, in BPS-byte sectors.
track_volumes() {
  local name=$1 bps=$2
  rm -f "$name.img" vol-t32.img vol-tntfs.img
  truncate -s $((141312 * bps)) "$name.img"
  printf 'o\nn\np\n1\n24576\n+69631\nt\nc\nn\np\n2\n124928\n+16383\nt\n2\n7\nw\n' |
    fdisk -b "$bps" "$name.img" >/dev/null 2>&1
  truncate -s $((69632 * bps)) vol-t32.img
  mkfs.fat -F 32 -S "$bps" -s 1 -h 24576 -n TRACK32 vol-t32.img >/dev/null
  mcopy -i vol-t32.img src/hello.txt ::/
  truncate -s $((16384 * bps)) vol-tntfs.img
  mkntfs -F -q -Q -s "$bps" -c 4096 -p 124928 -H 255 -S 63 -L TRACKNTFS vol-tntfs.img >/dev/null 2>&1
  dd if=vol-t32.img of="$name.img" bs="$bps" seek=24576 conv=notrunc,sparse status=none
  dd if=vol-tntfs.img of="$name.img" bs="$bps" seek=124928 conv=notrunc,sparse status=none
  rm -f vol-t32.img vol-tntfs.img
  printf '24576 69632 8\n124928 16384 16\n' > "$name.layout"
}
track_volumes track 512
track_volumes track1k 1024

# --- boot-sector copies where the quick scans look for boot sectors ---------
# copySTART-bB.img, 64 MiB with an empty MBR, and copySTART-bB-table.img
# with one entry that holds the volume: a FAT32 of 100,000 sectors made
# for START, its boot-sector copy B sectors after it. From the track start
# 24570 (390 x 63) the copy of B 6 lies on a 1 MiB boundary (24576) and
# that of B 12 six sectors after one (24582).
new_disk blank-none.img 64M <<<'label: dos'
for start in 24570 63 2016; do
  new_disk blank-entry.img 64M <<<"$(printf 'label: dos\nstart=%d, size=100000, type=c' "$start")"
  for b in 6 12; do
    truncate -s $((100000 * 512)) vol-copy.img
    mkfs.fat -F 32 -s 1 -b "$b" -h "$start" -n COPY$b -i c0b1e$b vol-copy.img >/dev/null
    mcopy -i vol-copy.img src/hello.txt ::/
    for disk in "copy$start-b$b:none" "copy$start-b$b-table:entry"; do
      cp --sparse=always "blank-${disk#*:}.img" "${disk%:*}.img"
      dd if=vol-copy.img of="${disk%:*}.img" bs=4k seek=$((start * 512)) oflag=seek_bytes conv=notrunc,sparse \
        status=none
      printf '%d 100000 8\n' "$start" > "${disk%:*}.layout"
    done
    rm -f vol-copy.img
  done
  rm -f blank-entry.img
done
rm -f blank-none.img
# Each volume without its primary boot sector: its copy is all that says
# where it lies (copySTART-bB-noprimary.img).
for start in 24570 63 2016; do
  for b in 6 12; do
    cp --sparse=always "copy$start-b$b.img" "copy$start-b$b-noprimary.img"
    dd if=/dev/zero of="copy$start-b$b-noprimary.img" bs=512 seek="$start" count=1 conv=notrunc status=none
    cp "copy$start-b$b.layout" "copy$start-b$b-noprimary.layout"
  done
done
# The volume at 24570 made as an image of its own (hidden sectors 0), its
# primary gone: only its FATs and root folder tell where it starts
# (copy24570-b6-h0-noprimary.img); with the first sector of both FATs and
# of the root folder zeroed too, nothing does (copy24570-b6-h0-bare.img).
truncate -s $((100000 * 512)) vol-copy.img
mkfs.fat -F 32 -s 1 -b 6 -h 0 -n COPYH0 -i c0b1e0 vol-copy.img >/dev/null
mcopy -i vol-copy.img src/hello.txt ::/
new_disk copy24570-b6-h0-noprimary.img 64M <<<'label: dos'
dd if=vol-copy.img of=copy24570-b6-h0-noprimary.img bs=4k seek=$((24570 * 512)) oflag=seek_bytes \
  conv=notrunc,sparse status=none
dd if=/dev/zero of=copy24570-b6-h0-noprimary.img bs=512 seek=24570 count=1 conv=notrunc status=none
cp copy24570-b6.layout copy24570-b6-h0-noprimary.layout
cp --sparse=always copy24570-b6-h0-noprimary.img copy24570-b6-h0-bare.img
field() { od -An -t"u$3" -j"$2" -N"$3" "$1" | tr -d ' '; }
reserved=$(field vol-copy.img 14 2) fats=$(field vol-copy.img 16 1) perfat=$(field vol-copy.img 36 4)
rootcluster=$(field vol-copy.img 44 4)
for at in $((24570 + reserved)) $((24570 + reserved + perfat)) $((24570 + reserved + fats * perfat + rootcluster - 2)); do
  dd if=/dev/zero of=copy24570-b6-h0-bare.img bs=512 seek=$at count=1 conv=notrunc status=none
done
rm -f vol-copy.img
# An NTFS of 16,385 sectors at 2048, empty MBR: its copy (its last sector)
# lies on the 1 MiB boundary 18432; copyntfs-noprimary.img has lost its
# primary boot sector.
new_disk copyntfs.img 64M <<<'label: dos'
truncate -s $((16385 * 512)) vol-copyntfs.img
mkntfs -F -q -Q -s 512 -c 4096 -p 2048 -H 255 -S 63 -L COPYNTFS vol-copyntfs.img >/dev/null 2>&1
dd if=vol-copyntfs.img of=copyntfs.img bs=4k seek=$((2048 * 512)) oflag=seek_bytes conv=notrunc,sparse status=none
rm -f vol-copyntfs.img
printf '2048 16385 16\n' > copyntfs.layout
cp --sparse=always copyntfs.img copyntfs-noprimary.img
dd if=/dev/zero of=copyntfs-noprimary.img bs=512 seek=2048 count=1 conv=notrunc status=none
cp copyntfs.layout copyntfs-noprimary.layout

# --- volumes not cleanly unmounted ---------------------------------------------
# dirty16.img and dirty32.img: a FAT16 and a FAT32 behind one MBR entry at
# 2048, holding hello.txt, whose entry 1 has its clean-shutdown bit
# cleared in both FATs, as a volume pulled out while mounted keeps it.
dirty_volume() {
  local bits=$1 size=$2 type=$3 code=$4 perfat_at=$5 perfat_len=$6 byte=$7 mask=$8
  new_disk "dirty$bits.img" 64M <<<"$(printf 'label: dos\nstart=2048, size=%d, type=%s' "$size" "$type")"
  truncate -s $((size * 512)) vol-dirty.img
  mkfs.fat -F "$bits" -s 1 -h 2048 -n DIRTY$bits vol-dirty.img >/dev/null
  mcopy -i vol-dirty.img src/hello.txt ::/
  local reserved perfat at value
  reserved=$(field vol-dirty.img 14 2) perfat=$(field vol-dirty.img "$perfat_at" "$perfat_len")
  for fat in 0 1; do
    at=$(((reserved + fat * perfat) * 512 + byte))
    value=$(field vol-dirty.img "$at" 1)
    printf "\\x$(printf %02x $((value & mask)))" |
      dd of=vol-dirty.img bs=1 seek="$at" conv=notrunc status=none
  done
  dd if=vol-dirty.img of="dirty$bits.img" bs=4k seek=$((2048 * 512)) oflag=seek_bytes conv=notrunc,sparse status=none
  rm -f vol-dirty.img
  printf '2048 %d %d\n' "$size" "$code" > "dirty$bits.layout"
}
# The bit: FAT16 bit 15 of entry 1 (byte 3), FAT32 bit 27 (byte 7).
dirty_volume 16 65536 6 4 22 2 3 0x7F
dirty_volume 32 100000 c 8 36 4 7 0xF7

# --- testdisk's findings on the same disks -------------------------------------------
for d in mbr-wiped mbr-noboot moved gpt-wiped mft-wiped mft-noprimary mft-noboot three; do
  [ -f $d.img ] || continue
  rm -f testdisk.log
  testdisk /log /cmd $d.img analyze,search >/dev/null 2>&1 || true
  [ -f testdisk.log ] && mv testdisk.log $d.testdisk
done

rm -rf mnt vol-*
