#!/usr/bin/env bash
# Disks of 1024-, 2048- and 4096-byte sectors, made by the independent tools
# as they make them for such disks: the table by fdisk -b (it writes MBR and
# GPT in the sector size it is given, on a plain file), FAT32 by
# mkfs.fat -S, NTFS by mkntfs -s, the files by mtools and the ntfs-3g mount.
#   gpt4k.img     640 MiB, 4096-byte sectors, GPT: FAT32 (256, 73728),
#                 NTFS (73984, 65536)
#   mbr4k.img     the same volumes behind an MBR
#   wiped4k.img   gpt4k.img with sectors 0-5 and the last 5 (both headers
#                 and tables) zeroed
#   gpt2k.img     64 MiB, 2048-byte sectors, GPT: FAT16 (1024, 16384),
#                 NTFS (17408, 12288)
#   mbr1k.img     64 MiB, 1024-byte sectors, MBR: FAT16 (2048, 32768),
#                 NTFS (34816, 24576)
#   gpt512.img    48 MiB, 512-byte sectors, GPT by sgdisk: FAT16 (2048,
#                 32768) and NTFS of 4096-byte sectors (34816, 32768), both
#                 of the basic data type; gpt512.layout as above
# Beside them: NAME.layout ("start size code" in the disk's sectors),
# NAME.bps (the sector size), NAME.fat.mdir (`mdir -/ -a` of the FAT
# volume), NAME.ntfs.ls (`ntfsls -R` of the NTFS volume, empty without
# FUSE), src/ (the files every volume holds), NAME.fdisk (`fdisk -b -l`),
# NAME.mmls (`mmls -b`).
set -euo pipefail
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8

mkdir -p src/Docs/Deep src/Many
printf 'hello from a disk of large sectors\r\n' > src/hello.txt
head -c 70000 /dev/urandom > src/big.bin
head -c 9000 /dev/urandom > src/Docs/Deep/deep.bin
printf 'a long name\n' > "src/Docs/A long file name.text"
for i in $(seq 1 76); do printf 'file number %d\n' "$i" > "src/Many/file$i.txt"; done

mkdir -p mnt
fuse=1
truncate -s 8M probe.img
if ! { mkntfs -Q -F -q probe.img >/dev/null 2>&1 && ntfs-3g probe.img mnt 2>/dev/null; }; then fuse=0; else umount mnt; fi
rm -f probe.img

# volumes NAME BPS FATBITS FATSTART FATSIZE NTFSSTART NTFSSIZE: the two
# volumes of a disk as files of their own, filled, then placed.
volumes() {
  local name=$1 bps=$2 bits=$3 fs=$4 fn=$5 ns=$6 nn=$7
  rm -f fat.img ntfs.img
  truncate -s $((fn * bps)) fat.img
  mkfs.fat -F "$bits" -S "$bps" -s 1 -h "$fs" -n "FAT$bps" -i 5ca1ab1e fat.img >/dev/null
  mcopy -s -i fat.img src/hello.txt src/big.bin src/Docs src/Many ::/
  mdir -/ -a -i fat.img > "$name.fat.mdir"
  truncate -s $((nn * bps)) ntfs.img
  mkntfs -F -q -Q -s "$bps" -c 4096 -p "$ns" -H 255 -S 63 -L "NTFS$bps" ntfs.img >/dev/null 2>&1
  : > "$name.ntfs.ls"
  if [ "$fuse" = 1 ] && ntfs-3g ntfs.img mnt 2>/dev/null; then
    cp -r src/hello.txt src/big.bin src/Docs src/Many mnt/
    umount mnt
    ntfsls -R -f ntfs.img > "$name.ntfs.ls" 2>/dev/null || true
  fi
  dd if=fat.img of="$name.img" bs="$bps" seek="$fs" conv=notrunc status=none
  dd if=ntfs.img of="$name.img" bs="$bps" seek="$ns" conv=notrunc status=none
  rm -f fat.img ntfs.img
  # FAT32 is code 8, FAT16 code 4, NTFS code 16.
  printf '%d %d %d\n%d %d 16\n' "$fs" "$fn" "$([ "$bits" = 32 ] && echo 8 || echo 4)" "$ns" "$nn" > "$name.layout"
  echo "$bps" > "$name.bps"
  fdisk -b "$bps" -l "$name.img" > "$name.fdisk"
  mmls -b "$bps" "$name.img" > "$name.mmls"
}

# table NAME BPS BYTES LABEL FATTYPE FS FN NS NN: fdisk's table (g: GPT,
# o: MBR) with a FAT and an NTFS partition.
table() {
  local name=$1 bps=$2 bytes=$3 label=$4 fattype=$5 fs=$6 fn=$7 ns=$8 nn=$9
  rm -f "$name.img"
  truncate -s "$bytes" "$name.img"
  if [ "$label" = g ]; then
    printf 'g\nn\n1\n%d\n+%d\nt\n11\nn\n2\n%d\n+%d\nt\n2\n11\nw\n' "$fs" $((fn - 1)) "$ns" $((nn - 1)) |
      fdisk -b "$bps" "$name.img" >/dev/null 2>&1
  else
    printf 'o\nn\np\n1\n%d\n+%d\nt\n%s\nn\np\n2\n%d\n+%d\nt\n2\n7\nw\n' "$fs" $((fn - 1)) "$fattype" "$ns" $((nn - 1)) |
      fdisk -b "$bps" "$name.img" >/dev/null 2>&1
  fi
}

table gpt4k 4096 640M g c 256 73728 73984 65536
volumes gpt4k 4096 32 256 73728 73984 65536
table mbr4k 4096 640M o c 256 73728 73984 65536
volumes mbr4k 4096 32 256 73728 73984 65536

cp --sparse=always gpt4k.img wiped4k.img
total=$(( $(stat -c %s wiped4k.img) / 4096 ))
dd if=/dev/zero of=wiped4k.img bs=4096 count=6 conv=notrunc status=none
dd if=/dev/zero of=wiped4k.img bs=4096 seek=$((total - 5)) count=5 conv=notrunc status=none
for f in layout bps fat.mdir ntfs.ls; do cp gpt4k.$f wiped4k.$f; done

table gpt2k 2048 64M g 6 1024 16384 17408 12288
volumes gpt2k 2048 16 1024 16384 17408 12288
table mbr1k 1024 64M o 6 2048 32768 34816 24576
volumes mbr1k 1024 16 2048 32768 34816 24576
# Volumes of other sector sizes than the disk's, in GPT entries whose type
# names no file system.
truncate -s 48M gpt512.img
sgdisk -o -n 1:2048:+16M -t 1:0700 -n 2:34816:+16M -t 2:0700 gpt512.img >/dev/null 2>&1
rm -f fat.img ntfs.img
mkfs.fat -C -F 16 -S 512 -s 1 -h 2048 -n FAT16GPT -i 16a7e512 fat.img 16384 >/dev/null
truncate -s 16M ntfs.img
mkntfs -F -q -Q -s 4096 -c 4096 -p 34816 -H 255 -S 63 -L NTFS4KON512 ntfs.img >/dev/null 2>&1
dd if=fat.img of=gpt512.img bs=512 seek=2048 conv=notrunc status=none
dd if=ntfs.img of=gpt512.img bs=512 seek=34816 conv=notrunc status=none
rm -f fat.img ntfs.img
printf '2048 32768 4\n34816 32768 16\n' > gpt512.layout
rmdir mnt
