#!/usr/bin/env bash
# An NTFS volume made by mkntfs and filled through the ntfs-3g FUSE mount,
# to recover from:
#   src.img  files of 0, 1, 65535, 65536 and 65537 bytes (dataN.bin), a
#            name without a dot (readme), two files written in turns
#            (frag1.bin, frag2.bin), a sparse one, a compressed folder, a
#            read-only hidden file with a set creation time (attr.txt), a
#            file with named streams (streams.txt: s1, x\..\..\evil, CON),
#            a removed file (gone.bin)
#   efs.img  (mounted with efs_raw) encrypted files encN.bin of 0, 1024,
#            1500, 1536 and 66048 bytes; efs.ok when ntfs-3g made them
# Beside them: NAME.paths (record<TAB>path), NAME.ref/PATH each file as
# written, NAME.ref/PATH!NAME each named stream as ntfscat reads it,
# NAME.ref/PATH.efs and PATH.dataN (ntfscat of $EFS and the $DATA), and
# NAME.mtime (path<TAB>seconds), fat.img, an empty FAT32 volume, and
# ntfs.img, an empty NTFS volume (a folder out) for the kernel's NTFS writing.
# Without root, FUSE or the tools the script writes SKIPPED and ends well.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_disks.sh"
out=$1
rm -rf "$out" && mkdir -p "$out"
cd "$out"
export TZ=UTC LC_ALL=C.UTF-8

skip() { echo "$1" > "$out/SKIPPED"; echo "skipped: $1"; exit 0; }
[ "$(id -u)" = 0 ] || skip "not root"
[ -c /dev/fuse ] || skip "no /dev/fuse"
for t in mkntfs ntfs-3g ntfscat ntfsinfo icat setfattr mkfs.fat mmd mcopy python3; do
  command -v "$t" >/dev/null || skip "no $t"
done
mnt=$out/mnt
mkdir -p "$mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt" || true; }
trap cleanup EXIT
why=$(ntfs_mount_ready "$mnt") || skip "$why"
set -e

note() { # $1 image, $2 path below the mount
  printf '%s\t%s\n' "$(stat -c %i "$mnt/$2")" "$2" >> "$1.paths"
  printf '%s\t%s\n' "$2" "$(stat -c %Y "$mnt/$2")" >> "$1.mtime"
}

truncate -s 40M src.img
mkntfs -Q -F -q -c 4096 -L Source src.img >/dev/null 2>&1
ntfs-3g src.img "$mnt"
for n in 0 1 65535 65536 65537; do head -c $n /dev/urandom > "$mnt/data$n.bin"; done
printf 'no extension\n' > "$mnt/readme"
for i in $(seq 1 40); do
  head -c 40000 /dev/urandom >> "$mnt/frag1.bin"; sync "$mnt/frag1.bin"
  head -c 30000 /dev/urandom >> "$mnt/frag2.bin"; sync "$mnt/frag2.bin"
done
truncate -s 3000000 "$mnt/sparse.bin"
head -c 9000 /dev/urandom | dd of="$mnt/sparse.bin" bs=1000 seek=1500 conv=notrunc status=none
mkdir "$mnt/comp"
setfattr -n system.ntfs_attrib_be -v 0x00000800 "$mnt/comp"
python3 -c "import sys; sys.stdout.write(''.join('line %06d of a compressible text\n' % i for i in range(9000)))" \
  > "$mnt/comp/text.txt"
printf 'read-only and hidden\n' > "$mnt/attr.txt"
touch -d '2011-03-04 05:06:08' "$mnt/attr.txt"
# 2010-01-02 05:24:48.2827 UTC as a FILETIME.
setfattr -n system.ntfs_crtime_be -v 0x01CA8B6BE6C3B300 "$mnt/attr.txt"
setfattr -n system.ntfs_attrib_be -v 0x00000023 "$mnt/attr.txt"
printf 'streams\n' > "$mnt/streams.txt"
setfattr -n user.s1 -v "first stream" "$mnt/streams.txt"
setfattr -n 'user.x\..\..\evil' -v "climbing stream" "$mnt/streams.txt"
setfattr -n user.CON -v "device stream" "$mnt/streams.txt"
head -c 20000 /dev/urandom > "$mnt/gone.bin"
sync
mkdir -p src.img.ref
for p in data0.bin data1.bin data65535.bin data65536.bin data65537.bin readme frag1.bin frag2.bin sparse.bin \
         comp/text.txt attr.txt streams.txt gone.bin; do
  note src.img "$p"
  mkdir -p "src.img.ref/$(dirname "$p")"
  cp "$mnt/$p" "src.img.ref/$p"
done
rm "$mnt/gone.bin"
umount "$mnt"
for s in s1 'x\..\..\evil' CON; do
  ntfscat -a 0x80 -n "$s" src.img /streams.txt > "src.img.ref/streams.txt!$(printf %s "$s" | tr '\\' '_')"
done
ntfsinfo -F /attr.txt src.img > src.img.attr.info

# Encrypted files: an $EFS blob (its first u32 its length) set on an empty
# file, then its data written as stored.
truncate -s 16M efs.img
mkntfs -Q -F -q -c 4096 -L Efs efs.img >/dev/null 2>&1
ntfs-3g -o efs_raw efs.img "$mnt"
blob=$(python3 -c "
import base64, struct
body = bytes(range(256)) * 2 + b'efs metadata'
print('0s' + base64.b64encode(struct.pack('<I', 4 + len(body)) + body).decode())")
made=1
mkdir -p efs.img.ref
for n in 0 1024 1500 1536 66048; do
  : > "$mnt/enc$n.bin"
  if ! setfattr -n user.ntfs.efsinfo -v "$blob" "$mnt/enc$n.bin" 2>/dev/null; then made=0; break; fi
  head -c $n /dev/urandom > "$mnt/enc$n.bin" || { made=0; break; }
done
if [ $made = 1 ]; then
  sync
  for n in 0 1024 1500 1536 66048; do note efs.img "enc$n.bin"; done
fi
umount "$mnt"
if [ $made = 1 ]; then
  for n in 0 1024 1500 1536 66048; do
    ntfscat -a 0x100 -n '$EFS' efs.img "/enc$n.bin" > "efs.img.ref/enc$n.bin.efs"
    # ntfscat will not read encrypted data: icat gives it as stored.
    icat efs.img "$(grep -P "\tenc$n.bin$" efs.img.paths | cut -f1)-128" > "efs.img.ref/enc$n.bin.data"
  done
  echo ok > efs.ok
  # efs-big.img: enc1024.bin's data size raised far past its allocation.
  cp efs.img efs-big.img
  python3 - efs-big.img "$(grep -P '\tenc1024.bin$' efs.img.paths | cut -f1)" <<'PY'
import struct, sys
img, rec = sys.argv[1], int(sys.argv[2])
f = open(img, 'r+b')
bs = f.read(512)
bps = struct.unpack_from('<H', bs, 11)[0]; spc = bs[13]
mft = struct.unpack_from('<q', bs, 48)[0] * bps * spc
pos = mft + rec * 1024
f.seek(pos); r = bytearray(f.read(1024))
# The update sequence: the last two bytes of each sector stand in the array.
usa = struct.unpack_from('<H', r, 4)[0]
for i in range(1, 3):
    r[i * 512 - 2:i * 512] = r[usa + 2 * i:usa + 2 * i + 2]
off = struct.unpack_from('<H', r, 20)[0]
while True:
    t, l = struct.unpack_from('<II', r, off)
    if t == 0x80 and r[off + 8] == 1 and r[off + 9] == 0:
        struct.pack_into('<q', r, off + 48, 1 << 40); break
    off += l
for i in range(1, 3):
    r[usa + 2 * i:usa + 2 * i + 2] = r[i * 512 - 2:i * 512]
    r[i * 512 - 2:i * 512] = r[usa:usa + 2]
f.seek(pos); f.write(r)
PY
fi

mkfs.fat -C -F 32 -n TARGET fat.img 40000 >/dev/null
mmd -i fat.img ::/out
truncate -s 24M ntfs.img
mkntfs -Q -F -q -c 4096 -L Target ntfs.img >/dev/null 2>&1
ntfs-3g ntfs.img "$mnt"
mkdir "$mnt/out"
umount "$mnt"
echo done > "$out/DONE"
