#!/usr/bin/env bash
# Makes the one-folder benchmark volume past FAT's folder limit: an NTFS
# image (mkntfs) whose folder BIG holds FILES files (default 100,000) of
# 1 to 100 bytes, written through an ntfs-3g mount.
# Usage: make-ntfs.sh IMAGE [FILES]
set -euo pipefail
image=${1:?image path}
files=${2:-100000}
mnt=$(mktemp -d)
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rmdir "$mnt"; }
trap cleanup EXIT
rm -f "$image"
truncate -s 512M "$image"
mkntfs -Q -F -q -c 4096 -L HITBENCH "$image" >/dev/null
ntfs-3g -o big_writes "$image" "$mnt"
mkdir "$mnt/BIG"
python3 - "$mnt/BIG" "$files" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
random.seed(41)
for i in range(count):
    with open(os.path.join(folder, 'F%07d.DAT' % i), 'wb') as out:
        out.write(b'x' * random.randint(1, 100))
PY
sync
umount "$mnt"
echo "$image: $files files in BIG"
