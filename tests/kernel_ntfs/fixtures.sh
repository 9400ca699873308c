#!/usr/bin/env bash
# NTFS volumes made by mkntfs -Q and filled through the ntfs-3g FUSE mount:
#   c512.img, c4096.img, c65536.img   cluster sizes 512, 4096 and 65536
# Each holds: a resident file, a non-resident one, a 255-character Unicode
# name, a compressed folder (text, zeros, a file with a hole), a sparse
# file, two files written in turns (fragmented), a file with 60 named
# streams and a file whose initialized size is lowered afterwards by
# patching its record (dd). c512.img also holds a large file written after
# written a cluster every other cluster: its $DATA spreads over
# extension records under a non-resident attribute list.
# Beside each image:
#   NAME.info     `ntfsinfo -m`      NAME.cluster  `ntfscluster -i`
#   NAME.bitmap   `ntfscat NAME '$Bitmap'`
#   NAME.streams  one line per stream: record<TAB>stream name<TAB>data file
#   NAME.data/    each stream as ntfscat reads it (N.ntfscat) and icat (N.icat)
#   NAME.mft/R    ntfsundelete's dump of record R
#   NAME.ntfsls, NAME.ntfslsx  `ntfsls -a -s -l -i -R` (-x: DOS names)
#   NAME.fls      `fls -r -p` (NAME.flsl with -l)   NAME.undelete  `ntfsundelete -s`
#   NAME.deleted/R  `icat -r` of each removed file ntfsundelete rates 100 %
# listed.img: see make_listed_volume; names.img: see make_names_volume;
# behind.img, deep.img, holes.img, scattered.img, bitmap.img: see
# make_behind_volume and after them;
# fresh.img: a 400 MiB volume as
# mkntfs -Q leaves it (4 KiB clusters, 1024-byte records, $MFT at cluster 4).
# s4096.img (4096-byte sectors), kNNNN.img (other cluster sizes),
# heavy.img, resized.img, grown.img: see make_sector4096_volume and after it.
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
for t in mkntfs ntfs-3g ntfscat ntfsinfo ntfscluster ntfsundelete ntfsls icat istat fls setfattr python3; do
  command -v "$t" >/dev/null || skip "no $t"
done

mnt=$out/mnt
mkdir -p "$mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt" || true; }
trap cleanup EXIT
# A machine whose FUSE cannot mount (a container without the right) skips.
why=$(ntfs_mount_ready "$mnt") || skip "$why"
set -e

new_volume() { # image, size, mkntfs options...: a fresh volume mounted on $mnt
  truncate -s "$2" "$1"
  mkntfs -Q -F -q "${@:3}" "$1" >/dev/null 2>&1
  ntfs-3g "$1" "$mnt"
}

text() { # $1 bytes of compressible text
  python3 -c "import sys; s=''.join('line %06d of a compressible text file\n' % i for i in range($1//40+1)); sys.stdout.write(s[:$1])"
}

make_volume() {
  local c=$1 mib=$2 img=c$1.img
  truncate -s ${mib}M "$img"
  mkntfs -Q -F -q -c "$c" -L "Vol$c" "$img" >/dev/null 2>&1
  ntfs-3g "$img" "$mnt"
  printf 'small resident\n' > "$mnt/small.txt"
  head -c 300000 /dev/urandom > "$mnt/big.bin"
  local long
  long=$(python3 -c "print('Ü' + 'ñ'*250 + '.txt', end='')")
  printf 'long unicode name\n' > "$mnt/$long"
  mkdir "$mnt/comp"
  setfattr -n system.ntfs_attrib_be -v 0x00000800 "$mnt/comp"
  text 400000 > "$mnt/comp/text.txt"
  head -c 200000 /dev/zero > "$mnt/comp/zeros.bin"
  head -c 70000 /dev/urandom > "$mnt/comp/random.bin"
  { text 50000; head -c 300000 /dev/zero; text 50000; } > "$mnt/comp/holes.txt"
  truncate -s 3000000 "$mnt/sparse.bin"
  head -c 9000 /dev/urandom | dd of="$mnt/sparse.bin" bs=1000 seek=1000 conv=notrunc status=none
  head -c 5000 /dev/urandom | dd of="$mnt/sparse.bin" bs=1000 seek=2500 conv=notrunc status=none
  for i in $(seq 1 12); do
    head -c $((c * 3 + 100)) /dev/urandom >> "$mnt/frag1.bin"; sync "$mnt/frag1.bin"
    head -c $((c * 2)) /dev/urandom >> "$mnt/frag2.bin"; sync "$mnt/frag2.bin"
  done
  printf 'streams\n' > "$mnt/streams.txt"
  for i in $(seq 1 60); do
    # A value beginning "0x" or "0s" would be read as hex or base64.
    if [ $((i % 3)) = 0 ]; then v="b$(head -c 3000 /dev/urandom | base64 -w0)"; else v="value $i"; fi
    setfattr -n "user.s$i" -v "$v" "$mnt/streams.txt"
  done
  head -c $((c * 8 + 5000)) /dev/urandom > "$mnt/init.bin"
  # Folders to list: nested ones, one large enough for index blocks, a
  # hard link, a name with a DOS name of its own; then removals (a file,
  # a folder with its files) and new folders that may take their records.
  mkdir -p "$mnt/tree/a/b" "$mnt/many" "$mnt/doomed"
  printf 'nested\n' > "$mnt/tree/a/b/deep.txt"
  head -c 5000 /dev/urandom > "$mnt/tree/a/gone.bin"
  for i in $(seq -w 1 300); do printf 'entry %s\n' "$i" > "$mnt/many/file number $i with a long name.txt"; done
  ln "$mnt/small.txt" "$mnt/tree/hardlink.txt"
  printf 'dos\n' > "$mnt/Long File Name.txt"
  setfattr -n system.ntfs_dos_name -v "LONGFI~1.TXT" "$mnt/Long File Name.txt"
  for i in 1 2 3; do head -c 3000 /dev/urandom > "$mnt/doomed/orphan$i.bin"; done
  sync
  local doomed
  doomed=$(stat -c %i "$mnt/doomed")
  rm "$mnt/tree/a/gone.bin"
  rm -r "$mnt/doomed"
  # New folders until one takes the removed folder's record: its removed
  # files then name a parent that is now another folder.
  for i in $(seq 1 40); do
    mkdir "$mnt/newdir$i"
    [ "$(stat -c %i "$mnt/newdir$i")" = "$doomed" ] && break
  done
  printf 'new\n' > "$mnt/newdir1/new.txt"
  if [ "$c" = 512 ]; then
    # A cluster written every other cluster: thousands of data runs between
    # holes, so $DATA spreads over extension records under a non-resident
    # attribute list.
    python3 -c "
import os, sys
a = os.open(sys.argv[1] + '/listed.bin', os.O_CREAT | os.O_WRONLY)
for i in range(9000):
    os.pwrite(a, os.urandom(512), i * 1024)
os.close(a)
" "$mnt"
  fi
  local n
  for n in small.txt big.bin "$long" comp/text.txt comp/zeros.bin comp/random.bin comp/holes.txt sparse.bin \
           frag1.bin frag2.bin streams.txt init.bin listed.bin; do
    [ -e "$mnt/$n" ] || continue
    printf '%s\t%s\n' "$(stat -c %i "$mnt/$n")" "$n" >> "$img.paths"
  done
  umount "$mnt"
  # Lower the initialized size of init.bin to 3000 bytes in its record.
  python3 - "$img" "$(grep -P '\tinit.bin$' "$img.paths" | cut -f1)" <<'PY'
import struct, sys
img, rec = sys.argv[1], int(sys.argv[2])
f = open(img, 'r+b')
bs = f.read(512)
bps = struct.unpack_from('<H', bs, 11)[0]; spc = bs[13]
mft = struct.unpack_from('<q', bs, 48)[0] * bps * spc
pos = mft + rec * 1024
f.seek(pos); r = bytearray(f.read(1024))
off = struct.unpack_from('<H', r, 20)[0]
while True:
    t, l = struct.unpack_from('<II', r, off)
    if t == 0x80 and r[off + 8] == 1 and r[off + 9] == 0:
        struct.pack_into('<q', r, off + 56, 3000); break
    off += l
f.seek(pos); f.write(r)
PY
  ntfsinfo -m "$img" > "$img.info"
  ntfsls -a -s -l -i -R "$img" > "$img.ntfsls" 2>/dev/null || true
  ntfsls -a -s -l -i -R -x "$img" > "$img.ntfslsx" 2>/dev/null || true
  fls -r -p "$img" > "$img.fls"
  fls -r -p -l "$img" > "$img.flsl"
  ntfsundelete -s "$img" > "$img.undelete" 2>/dev/null || true
  mkdir -p "$img.deleted"
  awk '$3 == "100%" && $7 != "<none>" { print $1 }' "$img.undelete" | while read -r r; do
    icat -r "$img" "$r" > "$img.deleted/$r"
  done
  ntfscluster -i "$img" > "$img.cluster"
  ntfscat "$img" '$Bitmap' > "$img.bitmap"
  mkdir -p "$img.data"
  local k=0 rec path name
  while IFS=$'\t' read -r rec path; do
    k=$((k + 1))
    ntfscat "$img" "/$path" > "$img.data/$k.ntfscat"
    icat "$img" "$rec" > "$img.data/$k.icat"
    printf '%s\t\t%s\n' "$rec" "$k" >> "$img.streams"
    if [ "$path" = streams.txt ]; then
      for i in $(seq 1 60); do
        k=$((k + 1))
        ntfscat -a 0x80 -n "s$i" "$img" "/$path" > "$img.data/$k.ntfscat"
        id=$(istat "$img" "$rec" | sed -n "s/^Type: \$DATA (128-\([0-9]*\)) *Name: s$i .*/\1/p")
        icat "$img" "$rec-128-$id" > "$img.data/$k.icat"
        printf '%s\ts%s\t%s\n' "$rec" "$i" "$k" >> "$img.streams"
      done
    fi
  done < "$img.paths"
  mkdir -p "$img.mft"
  for r in 0 1 2 3 5 6 7 11 24 30 40; do
    (cd "$img.mft" && ntfsundelete -c "$r" -o "$r" -d . -f "../$img" >/dev/null 2>&1) || true
  done
}

# listed.img (512-byte clusters): a file grown a cluster at a time in
# turns with another while the only free clusters lay one apart, so each
# cluster is a run of its own: its $DATA spreads over extension records and
# ntfs-3g keeps its attribute list outside the record. The free space is
# made so: a file written every other cluster, the rest of the volume
# filled, that file removed.
make_listed_volume() {
  new_volume listed.img 8M -c 512 -L Listed
  mkdir "$mnt/keep"
  printf 'kept resident\n' > "$mnt/keep/small.txt"
  head -c 20000 /dev/urandom > "$mnt/keep/middle.bin"
  python3 - "$mnt" <<'PY'
import errno, os, sys
m = sys.argv[1] + '/'
pad = os.open(m + 'pad.bin', os.O_CREAT | os.O_WRONLY)
for i in range(0, 3000, 2):
    os.pwrite(pad, b'p' * 512, i * 512)
os.close(pad)
for n in ('target.bin', 'other.bin'):
    open(m + n, 'wb').close()
fill = os.open(m + 'fill.bin', os.O_CREAT | os.O_WRONLY)
try:
    while True:
        os.write(fill, os.urandom(65536))
except OSError as e:
    if e.errno != errno.ENOSPC:
        raise
os.close(fill)
os.unlink(m + 'pad.bin')
for i in range(700):
    for n in ('target.bin', 'other.bin'):
        with open(m + n, 'ab') as f:
            f.write(os.urandom(512))
PY
  umount "$mnt"
}

# names.img: folders whose $I30 root ntfs-3g moved into an extension record
# (the folder's base record full), where it holds keys with subnodes:
#   names/  200 files, "<60 x> number N.txt" holding "entry N"
#   links/  one file of 8 bytes under 200 such names (hard links)
make_names_volume() {
  local pad i
  new_volume names.img 16M
  pad=$(printf 'x%.0s' $(seq 1 60))
  mkdir "$mnt/names" "$mnt/links"
  for i in $(seq 1 200); do printf 'entry %s\n' "$i" > "$mnt/names/$pad number $i.txt"; done
  printf 'linked\n' > "$mnt/links/$pad number 1.txt"
  for i in $(seq 2 200); do ln "$mnt/links/$pad number 1.txt" "$mnt/links/$pad number $i.txt"; done
  umount "$mnt"
}

# behind.img: a 24 MiB volume whose $MFT is followed right away by file
# data (ntfs-3g fills the space outside its MFT zone, so the next file goes
# into the zone behind the $MFT, then the filler goes), with free space
# elsewhere: behind.bin, 200,000 random bytes, part of them in that place.
make_behind_volume() {
  local free zone
  new_volume behind.img 24M
  free=$(stat -f -c %a "$mnt")
  zone=$(( $(stat -f -c %b "$mnt") / 8 ))
  head -c $(( (free - zone) * $(stat -f -c %S "$mnt") )) /dev/zero > "$mnt/filler.bin"
  head -c 200000 /dev/urandom > "$mnt/behind.bin"
  cp "$mnt/behind.bin" behind.bin.data
  rm "$mnt/filler.bin"
  umount "$mnt"
}

# deep.img: a 64 MiB volume whose folder deep/ holds 8,000 files of long
# names ("<110 x n> N"), every other one of 4 KiB, made by ntfs-3g: its
# index has four levels, its root and runs in extension records.
make_deep_volume() {
  new_volume deep.img 64M
  mkdir "$mnt/deep"
  python3 - "$mnt/deep" <<'PY'
import sys
d = sys.argv[1] + '/' + 'n' * 110
blob = b'd' * 4096
for i in range(1, 8001):
    with open('%s %d' % (d, i), 'wb') as f:
        if i % 2:
            f.write(blob)
PY
  umount "$mnt"
}

# holes.img: a 28 MiB volume (512-byte clusters) filled by ntfs-3g with
# files of 4 KiB ("fN") in the root, then every other one removed: free
# space in holes of 8 clusters, and a root whose $INDEX_ALLOCATION goes on
# in an extension record, its $BITMAP in another.
make_holes_volume() {
  new_volume holes.img 28M
  fill_and_thin holes ''
}

# Fills the mounted volume's root with files PREFIXN of SIZE bytes, all of
# the same random bytes or of the one byte given, until no more fit, then
# removes file 0 and every STEP-th after it, COUNT of them at most (0: all).
fill_volume() { # PREFIX SIZE BYTE STEP COUNT
  python3 - "$mnt" "$@" <<'PY'
import errno, os, sys
m, prefix, size, byte, step, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), int(sys.argv[6])
blob = byte.encode() * size if byte else os.urandom(size)
n = 0
try:
    while True:
        with open('%s/%s%d' % (m, prefix, n), 'xb') as f:
            f.write(blob)
        n += 1
except OSError as e:
    if e.errno != errno.ENOSPC:
        raise
    if os.path.exists('%s/%s%d' % (m, prefix, n)):
        os.unlink('%s/%s%d' % (m, prefix, n))
for i in list(range(0, n, step))[:count or None]:
    os.unlink('%s/%s%d' % (m, prefix, i))
PY
}

# Fills the mounted volume's root with files of 4 KiB ("fN"), each of
# random bytes or of the one byte given, until no more fit, removes every
# other one, lists the names left in NAME.names and unmounts.
fill_and_thin() { # NAME BYTE
  fill_volume f 4096 "$2" 2 0
  ls "$mnt" | grep '^f' | sort > "$1.names"
  umount "$mnt"
}

# scattered.img: a 64 MiB volume (4 KiB clusters) filled by ntfs-3g with
# files of 4 KiB ("fN") in the root, then every other one removed: the
# $MFT grew between the files' clusters, in runs of a few clusters, until
# they no longer fitted record 0; ntfs-3g put the rest of them in record 15
# and the $MFT's $FILE_NAME in record 16. Its free space lies in holes of
# one cluster. scattered.names: the names left.
make_scattered_volume() {
  new_volume scattered.img 64M
  fill_and_thin scattered s
}

# bitmap.img: a 64 MiB volume whose folders hold files named "a rather long
# hard link name number N for the attribute list.bin" holding "x N":
#   d/  5,000 of them (N = 1 to 5,000): ntfs-3g keeps the index's $BITMAP
#       in a cluster, its data size 64 of 4,096 bytes
#   e/  8,000 of them, $BITMAP in a cluster as well
#   f/  4,000 of them, $BITMAP resident in the folder's base record, which a
#       named stream "s" then fills to its last byte
# Behind the initialized size of d/'s and e/'s bitmaps their clusters hold
# 0xFF bytes, and e/'s data size is raised from 104 to 200 bytes (its
# initialized size stays): those bits read as clear until a write counts them.
make_bitmap_volume() {
  local used dnum enum
  new_volume bitmap.img 64M
  mkdir "$mnt/d" "$mnt/e" "$mnt/f"
  fill_names() { # folder, count
    (cd "$1" && for i in $(seq 1 "$2"); do printf 'x %d' "$i" > "a rather long hard link name number $i for the attribute list.bin"; done)
  }
  fill_names "$mnt/d" 5000
  fill_names "$mnt/e" 8000
  fill_names "$mnt/f" 4000
  umount "$mnt"
  # The stream's attribute: a header of 24 bytes and its name, 32 in all,
  # then the value.
  used=$(ntfsinfo -F /f bitmap.img 2>/dev/null | sed -n 's/^Bytes Used:[^0-9]*\([0-9]*\).*/\1/p')
  ntfs-3g bitmap.img "$mnt"
  setfattr -n user.s -v "$(head -c $((1024 - used - 32)) /dev/zero | tr '\0' s)" "$mnt/f"
  dnum=$(stat -c %i "$mnt/d")
  enum=$(stat -c %i "$mnt/e")
  umount "$mnt"
  python3 - bitmap.img "$dnum" "$enum" <<'PY'
import struct, sys
img, recs = sys.argv[1], [int(x) for x in sys.argv[2:]]
f = open(img, 'r+b')
bs = f.read(512)
cs = struct.unpack_from('<H', bs, 11)[0] * bs[13]
mft = struct.unpack_from('<q', bs, 48)[0] * cs
for k, rec in enumerate(recs):
    pos = mft + rec * 1024
    f.seek(pos); r = bytearray(f.read(1024))
    usa, n = struct.unpack_from('<HH', r, 4)
    for i in range(1, n):
        r[i * 512 - 2:i * 512] = r[usa + 2 * i:usa + 2 * i + 2]
    off = struct.unpack_from('<H', r, 20)[0]
    while struct.unpack_from('<I', r, off)[0] != 0xB0:
        assert struct.unpack_from('<I', r, off)[0] != 0xFFFFFFFF, 'no $BITMAP in record %d' % rec
        off += struct.unpack_from('<I', r, off + 4)[0]
    assert r[off + 8] == 1 and struct.unpack_from('<q', r, off + 40)[0] == cs
    pairs = off + struct.unpack_from('<H', r, off + 32)[0]
    a, b = r[pairs] & 15, r[pairs] >> 4
    lcn = int.from_bytes(r[pairs + 1 + a:pairs + 1 + a + b], 'little', signed=True)
    init = struct.unpack_from('<q', r, off + 56)[0]
    f.seek(lcn * cs + init); f.write(b'\xff' * (cs - init))
    if k == 1:
        struct.pack_into('<q', r, off + 48, 200)
    for i in range(1, n):
        r[usa + 2 * i:usa + 2 * i + 2] = r[i * 512 - 2:i * 512]
        r[i * 512 - 2:i * 512] = r[usa:usa + 2]
    f.seek(pos); f.write(r)
PY
}

# A small tree into the mounted volume: files of 15 to 300,000 bytes,
# folder/ of 300 names, a compressed file, a sparse one, a file with a
# stream of 9,000 bytes and two files written in turns (fragmented).
small_tree() {
  local i
  printf 'small resident\n' > "$mnt/small.txt"
  head -c 300000 /dev/urandom > "$mnt/big.bin"
  mkdir "$mnt/folder" "$mnt/comp"
  for i in $(seq 1 300); do printf 'entry %s\n' "$i" > "$mnt/folder/file number $i with a long name.txt"; done
  setfattr -n system.ntfs_attrib_be -v 0x00000800 "$mnt/comp"
  text 200000 > "$mnt/comp/text.txt"
  truncate -s 2000000 "$mnt/sparse.bin"
  head -c 9000 /dev/urandom | dd of="$mnt/sparse.bin" bs=1000 seek=1000 conv=notrunc status=none
  printf 'streams\n' > "$mnt/streams.txt"
  setfattr -n user.s1 -v "b$(head -c 6700 /dev/urandom | base64 -w0)" "$mnt/streams.txt"
  for i in $(seq 1 8); do
    head -c 5000 /dev/urandom >> "$mnt/frag1.bin"; sync "$mnt/frag1.bin"
    head -c 3000 /dev/urandom >> "$mnt/frag2.bin"; sync "$mnt/frag2.bin"
  done
}

# s4096.img: a 48 MiB volume of 4096-byte sectors and 4 KiB clusters
# (mkntfs -s 4096, records of 4096 bytes) holding the small tree and
# many/, 700 files "file number N with a long name.txt".
make_sector4096_volume() {
  local i
  new_volume s4096.img 48M -s 4096 -c 4096
  small_tree
  mkdir "$mnt/many"
  for i in $(seq 1 700); do printf 'entry %s\n' "$i" > "$mnt/many/file number $i with a long name.txt"; done
  umount "$mnt"
}

# kNNNN.img: volumes of 1, 2, 8, 16 and 32 KiB clusters holding the small tree.
make_cluster_volumes() {
  local c
  for c in 1024 2048 8192 16384 32768; do
    new_volume "k$c.img" 40M -c "$c"
    small_tree
    umount "$mnt"
  done
}

# heavy.img: 48 MiB of 1 KiB clusters after heavy use through ntfs-3g:
# rounds of files made in seven folders (the folders' indexes grow), most
# of them removed again, hard links and streams added, files grown in
# turns and cut, renamed across folders, a folder tree made and removed.
make_heavy_volume() {
  new_volume heavy.img 48M -c 1024
  python3 - "$mnt" <<'PY'
import os, random, shutil, sys
m = sys.argv[1]
random.seed(94)
names = []
for r in range(6):
    for i in range(700):
        d = '%s/d%d' % (m, i % 7)
        os.makedirs(d, exist_ok=True)
        p = '%s/file %d of round %d with a longer name' % (d, i, r)
        with open(p, 'wb') as f:
            f.write(os.urandom(random.choice([10, 900, 5000, 40000])))
        names.append(p)
    random.shuffle(names)
    for p in names[:450]:
        os.unlink(p)
    names = names[450:]
    for p in names[:15]:
        if not os.path.exists(p + ' link'):
            os.link(p, p + ' link')
    for p in names[15:30]:
        os.setxattr(p, 'user.s%d' % r, os.urandom(2500))
    for p in names[30:36]:
        q = '%s/d%d/moved %d %s' % (m, (r + 3) % 7, r, os.path.basename(p))
        os.rename(p, q)
        names[names.index(p)] = q
    for k in range(40):
        for n in ('a', 'b'):
            with open('%s/grown %s %d' % (m, n, r), 'ab') as f:
                f.write(os.urandom(700))
    os.truncate('%s/grown a %d' % (m, r), 5000)
    os.makedirs('%s/tree %d/x/y' % (m, r))
    for i in range(30):
        with open('%s/tree %d/x/y/f%d' % (m, r, i), 'wb') as f:
            f.write(os.urandom(3000))
    if r % 2 == 0:
        shutil.rmtree('%s/tree %d' % (m, r))
PY
  umount "$mnt"
}

# resized.img: a 96 MiB volume with the small tree, a removed file of
# 20 MB between, shrunk by ntfsresize to 40 MiB (its clusters then make a
# whole number of sectors: other drivers count one cluster more than the
# sectors less one hold), then filled by ntfs-3g with files of 64 KiB
# ("fillN") up to that last cluster, and the first 20 removed again.
# grown.img: a 24 MiB volume with the small tree grown by ntfsresize to
# 64 MiB.
make_resized_volumes() {
  new_volume resized.img 96M
  small_tree
  head -c 20000000 /dev/urandom > "$mnt/gone.bin"
  head -c 3000000 /dev/urandom > "$mnt/after.bin"
  rm "$mnt/gone.bin"
  umount "$mnt"
  ntfsresize -f -f -s 40M resized.img >/dev/null 2>&1
  truncate -s 40M resized.img
  ntfsfix -d resized.img >/dev/null 2>&1
  ntfs-3g resized.img "$mnt"
  fill_volume fill 65536 '' 1 20
  umount "$mnt"
  new_volume grown.img 24M
  small_tree
  umount "$mnt"
  truncate -s 64M grown.img
  ntfsresize -f -f -s 64M grown.img >/dev/null 2>&1
  ntfsfix -d grown.img >/dev/null 2>&1
}

make_volume 512 44
make_listed_volume
make_names_volume
make_behind_volume
make_deep_volume
make_holes_volume
make_scattered_volume
make_bitmap_volume
truncate -s 400M fresh.img
mkntfs -Q -F -q fresh.img >/dev/null 2>&1
make_volume 4096 48
make_volume 65536 96
make_sector4096_volume
make_cluster_volumes
make_heavy_volume
make_resized_volumes
echo done > "$out/DONE"
