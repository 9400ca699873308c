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
head -c 4096 /dev/urandom | base64 -w0 > "$work/block"
awk -v root="$work/tree" -v files="$files" -v folders="$folders" '
  { block = $0 }
  END {
    n = 0
    for (f = 0; f < folders; ++f) {
      dir = sprintf("%s/Folder %03d", root, f)
      system("mkdir -p \"" dir "\"")
      for (i = 0; i < 1000 && n < files; ++i) {
        name = sprintf("%s/file %d with a long name.dat", dir, i)
        size = 100 + (n * 7919) % 2900
        printf "%s", substr(block, 1 + (n * 31) % 1000, size) > name
        close(name)
        ++n
      }
    }
  }' "$work/block"
rm -f "$image"
truncate -s $(( (2 << 30) + (files > 100000 ? (files - 100000) * 6144 : 0) )) "$image"
mkntfs -Q -F -q -L BENCH "$image" >/dev/null 2>&1
ntfs-3g "$image" "$mnt"
cp -r "$work/tree/"* "$mnt/"
umount "$mnt"
echo "$image: $files files in $folders folders"
