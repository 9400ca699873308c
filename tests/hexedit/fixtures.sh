#!/usr/bin/env bash
# Test data of the hex editor, made by the independent tools:
#   fat.img      64 MiB disk (sfdisk) with one FAT16 partition from sector
#                2048 (mkfs.fat, 512-byte clusters) holding
#                  FRAG.BIN  36 KiB of random bytes in two runs (written
#                            into the gap a removed file left, mcopy)
#                  CUT.BIN   5 clusters
#   cut.img      fat.img with CUT.BIN's chain cut after its first cluster
#                  SMALL.BIN 100 bytes, EMPTY.BIN none
#                  GONE.BIN  removed again (mdel): a deleted entry
#                and fat.map: the disk as disk 0 with a bad sector (bad.txt)
#   frag.istat, cut.istat   `istat` of the two files (their sectors)
#   big.img      2 TiB sparse disk (truncate) with random bytes dd wrote
#                at its start, its middle and its last sector; big.map
#   mid.img      100 MiB of random bytes (the thumb test); mid.map
#   ntfs.img     32 MiB NTFS volume (mkntfs, filled through the ntfs-3g
#                mount): hole.bin (sparse: data at 0 and 512 KiB of 1 MiB),
#                small.txt (resident), comp/text.txt (compressed);
#                ntfs.map; hole.bin.ref, the file as ntfs-3g reads it
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export TZ=UTC LC_ALL=C

# ---- FAT ---------------------------------------------------------------------
new_disk fat.img 64M <<'TABLE'
label: dos
start=2048, size=61440, type=6
TABLE
mkfs.fat -C -F 16 -s 1 -n HEXTEST -i 12345678 -h 2048 vol.img 30720 >/dev/null
head -c $((5 * 512)) /dev/urandom > cut.bin
mcopy -i vol.img cut.bin ::CUT.BIN
head -c 10240 /dev/urandom > a.bin && mcopy -i vol.img a.bin ::A.BIN
head -c 10240 /dev/urandom > b.bin && mcopy -i vol.img b.bin ::B.BIN
head -c 10240 /dev/urandom > c.bin && mcopy -i vol.img c.bin ::C.BIN
mdel -i vol.img ::B.BIN
head -c 36864 /dev/urandom > frag.bin && mcopy -i vol.img frag.bin ::FRAG.BIN
head -c 100 /dev/urandom > small.bin && mcopy -i vol.img small.bin ::SMALL.BIN
: > empty.bin && mcopy -i vol.img empty.bin ::EMPTY.BIN
head -c 3000 /dev/urandom > gone.bin && mcopy -i vol.img gone.bin ::GONE.BIN
mdel -i vol.img ::GONE.BIN
fsck.fat -n vol.img >/dev/null
place_volume vol.img fat.img 2048
# cut.img: fat.img with CUT.BIN's chain cut after its first cluster: its
# FAT entry (in both FATs) becomes the end mark.
cp fat.img cut.img
# The places of the entry in both FATs, from the volume's boot sector and
# root directory (python reads), written with dd.
entries=$(python3 - cut.img $((2048 * 512)) <<'PY'
import struct, sys
p, base = sys.argv[1], int(sys.argv[2])
with open(p, 'rb') as f:
    f.seek(base)
    boot = f.read(512)
    bps, spc, reserved, fats, roots = struct.unpack_from('<HBHBH', boot, 11)
    spf = struct.unpack_from('<H', boot, 22)[0]
    f.seek(base + (reserved + fats * spf) * bps)
    entries = f.read(roots * 32)
for i in range(roots):
    e = entries[32 * i: 32 * i + 32]
    if e[:11] == b'CUT     BIN':
        first = struct.unpack_from('<H', e, 26)[0]
        break
else:
    sys.exit('CUT.BIN not found')
print(' '.join(str(base + (reserved + n * spf) * bps + 2 * first) for n in range(fats)))
PY
)
for at in $entries; do
  printf '\xff\xff' | dd of=cut.img bs=1 seek="$at" conv=notrunc status=none
done
for n in FRAG CUT; do
  inode=$(fls -o 2048 cut.img | sed -n "s/^r\/r \([0-9]*\):\t$n.BIN$/\1/p")
  istat -o 2048 cut.img "$inode" > "$(echo $n | tr A-Z a-z).istat"
done
# The bad sector lies in the partition's free space.
echo 50000 > bad.txt
cat > fat.map <<'MAP'
disk 0 fat.img
bad disk0 50000 23
MAP

# ---- 2 TiB -------------------------------------------------------------------
truncate -s 2T big.img
head -c 4096 /dev/urandom | dd of=big.img bs=512 seek=0 conv=notrunc status=none
head -c 4096 /dev/urandom | dd of=big.img bs=512 seek=$((2147483648 - 4)) conv=notrunc status=none
head -c 4096 /dev/urandom | dd of=big.img bs=512 seek=$((4294967296 - 8)) conv=notrunc status=none
echo 'disk 0 big.img' > big.map

# ---- 100 MiB -------------------------------------------------------------------
head -c $((100 * 1048576)) /dev/urandom > mid.img
echo 'disk 0 mid.img' > mid.map

# ---- NTFS ----------------------------------------------------------------------
mnt=$out/mnt
mkdir -p "$mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt" || true; }
trap cleanup EXIT
truncate -s 32M ntfs.img
mkntfs -Q -F -q -c 4096 -L HEXNTFS ntfs.img >/dev/null
ntfs-3g ntfs.img "$mnt"
truncate -s 1048576 "$mnt/hole.bin"
head -c 4096 /dev/urandom | dd of="$mnt/hole.bin" bs=4096 seek=0 conv=notrunc status=none
head -c 4096 /dev/urandom | dd of="$mnt/hole.bin" bs=4096 seek=128 conv=notrunc status=none
printf 'small resident\n' > "$mnt/small.txt"
mkdir "$mnt/comp"
setfattr -n system.ntfs_attrib_be -v 0x00000800 "$mnt/comp"
python3 -c "import sys; sys.stdout.write(''.join('line %06d of a compressible text\n' % i for i in range(3000)))" \
  > "$mnt/comp/text.txt"
cp "$mnt/hole.bin" hole.bin.ref
umount "$mnt"
echo 'disk 0 ntfs.img' > ntfs.map
# ---- navigate-to places ----------------------------------------------------------
#   nav.img      96 MiB disk (sfdisk): FAT16 with one FAT (mkfs.fat -f 1) at
#                2048, FAT32 (-R 32 -b 6) at 22528, NTFS (mkntfs) at 112640,
#                an extended partition at 133120 holding a FAT16 logical
#                drive at 135168; nav.map. What the independent tools say of
#                each volume: nav-p1.fsck, nav-p2.fsck, nav-p5.fsck
#                (fsck.fat -n -v), nav-p3.ntfsinfo (ntfsinfo -m).
new_disk nav.img 96M <<'TABLE'
label: dos
start=2048, size=20480, type=6
start=22528, size=90112, type=c
start=112640, size=20480, type=7
start=133120, size=63488, type=5
start=135168, size=20480, type=6
TABLE
mkfs.fat -C -F 16 -f 1 -n ONEFAT -h 2048 nav1.img 10240 >/dev/null
fsck.fat -n -v nav1.img > nav-p1.fsck
place_volume nav1.img nav.img 2048
mkfs.fat -C -F 32 -s 1 -R 32 -b 6 -n NAVFAT32 -h 22528 nav2.img 45056 >/dev/null
fsck.fat -n -v nav2.img > nav-p2.fsck
place_volume nav2.img nav.img 22528
truncate -s 10M nav3.img
mkntfs -Q -F -q -p 112640 -H 255 -S 63 -L NAVNTFS nav3.img >/dev/null 2>&1
ntfsinfo -m nav3.img > nav-p3.ntfsinfo 2>/dev/null
place_volume nav3.img nav.img 112640
mkfs.fat -C -F 16 -n LOGICAL -h 2048 nav5.img 10240 >/dev/null
fsck.fat -n -v nav5.img > nav-p5.fsck
place_volume nav5.img nav.img 135168
echo 'disk 0 nav.img' > nav.map
rm -f a.bin b.bin c.bin
