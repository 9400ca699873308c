#!/usr/bin/env bash
# Makes the benchmark volume: an NTFS image (mkntfs -Q, 4 KiB clusters; 2 GiB
# and 6 KiB more per file beyond 100,000)
# holding about 100,000 files of 100 to 3,000 bytes in 100 folders of 1,000
# files, copied in through the ntfs-3g FUSE mount (needs root and
# /dev/fuse). Usage: make-image.sh IMAGE [FILES]
set -euo pipefail
image=${1:?image path}
files=${2:-100000}
work=$(mktemp -d)
mnt=$work/mnt
mkdir -p "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT
folders=$(( (files + 999) / 1000 ))
"$(dirname "$0")/../support/make-tree.sh" "$work/tree" "$files"
rm -f "$image"
truncate -s $(( (2 << 30) + (files > 100000 ? (files - 100000) * 6144 : 0) )) "$image"
mkntfs -Q -F -q -L BENCH "$image" >/dev/null 2>&1
ntfs-3g "$image" "$mnt"
cp -r "$work/tree/"* "$mnt/"
umount "$mnt"
echo "$image: $files files in $folders folders"
