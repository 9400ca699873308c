#!/usr/bin/env bash
# Makes the benchmark volume: a FAT32 image (mkfs.fat, 512-byte clusters)
# whose folder BIG holds FILES files (default 100,000) of 100 to 1,000
# bytes with 8.3 names F0000000.DAT ...; then a tenth of them (the names
# ending in 0) are deleted by mdel. mcopy needs hours for one folder of a
# hundred thousand names (it searches the folder for each), so the folder
# is written straight into the fresh volume by the python below, and
# fsck.fat -n must find the result sound before mdel runs.
# Usage: make-image.sh IMAGE [FILES]
set -euo pipefail
image=${1:?image path}
files=${2:-100000}
export MTOOLS_SKIP_CHECK=1
rm -f "$image"
mkfs.fat -C -F 32 -s 1 -n NODEBENCH "$image" $((256 * 1024)) >/dev/null
python3 - "$image" "$files" <<'PY'
import random, struct, sys
path, count = sys.argv[1], int(sys.argv[2])
random.seed(46)
f = open(path, 'r+b')
boot = f.read(512)
bps, spc = struct.unpack_from('<HB', boot, 11)
reserved, fats = struct.unpack_from('<HB', boot, 14)
fatsz = struct.unpack_from('<I', boot, 36)[0]
rootclus = struct.unpack_from('<I', boot, 44)[0]
csize = bps * spc
data = (reserved + fats * fatsz) * bps
fat = {}
def cluster_offset(c): return data + (c - 2) * csize
nxt = rootclus + 1
def chain(n):
    global nxt
    first = nxt
    for i in range(n):
        fat[nxt + i] = nxt + i + 1 if i + 1 < n else 0x0FFFFFFF
    nxt += n
    return first
def entry(name, attr, first, size):
    return struct.pack('<11sBBBHHHHHHHI', name, attr, 0, 0, 0x5000, 0x5A21, 0x5A21, first >> 16, 0x5000, 0x5A21,
                       first & 0xFFFF, size)
dir_bytes = (count + 2) * 32
dir_clusters = (dir_bytes + csize - 1) // csize
big = chain(dir_clusters)
# The folder's entry in the root (after the volume label mkfs.fat left there).
root = cluster_offset(rootclus)
f.seek(root)
r = bytearray(f.read(csize))
slot = next(i for i in range(0, csize, 32) if r[i] == 0)
r[slot:slot + 32] = entry(b'BIG        ', 0x10, big, 0)
f.seek(root); f.write(r)
folder = bytearray(dir_clusters * csize)
folder[0:32] = entry(b'.          ', 0x10, big, 0)
folder[32:64] = entry(b'..         ', 0x10, 0, 0)
for i in range(count):
    size = random.randint(100, 1000)
    n = (size + csize - 1) // csize
    first = chain(n)
    f.seek(cluster_offset(first))
    f.write(bytes([i & 0xFF]) * size)
    name = ('F%07d' % i).encode() + b'DAT'
    folder[64 + 32 * i:96 + 32 * i] = entry(name, 0x20, first, size)
f.seek(cluster_offset(big)); f.write(folder)
for copy in range(fats):
    base = (reserved + copy * fatsz) * bps
    for c, v in fat.items():
        f.seek(base + 4 * c); f.write(struct.pack('<I', v))
# The free count in FSInfo is left for the checker to accept: unknown.
fsinfo = struct.unpack_from('<H', boot, 48)[0]
f.seek(fsinfo * bps + 488); f.write(struct.pack('<II', 0xFFFFFFFF, 0xFFFFFFFF))
f.close()
PY
fsck.fat -n "$image" >/dev/null
mdel -i "$image" '::BIG/F??????0.DAT'
echo "$image: $files files in ::BIG, $((files / 10)) of them deleted"
