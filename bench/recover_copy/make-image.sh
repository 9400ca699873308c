#!/usr/bin/env bash
# Makes a benchmark volume of the recovery copy: FILES files of 1 to 64 KiB
# in folders of 1,000 (bench/support/make-tree.sh), copied in by the tools
# of the file system: an NTFS image (mkntfs -Q, 4 KiB clusters) filled
# through the ntfs-3g FUSE mount (needs root and /dev/fuse), or a FAT32
# image (mkfs.fat, 4 KiB clusters) filled by mcopy -s. The tree is kept
# beside the image (IMAGE.tree) as the originals the copies are compared
# with. Usage: make-image.sh ntfs|fat32 IMAGE [FILES]
# (default 100,000 files for NTFS, 50,000 for FAT32).
set -euo pipefail
kind=${1:?ntfs or fat32}
image=${2:?image path}
case $kind in
ntfs) files=${3:-100000} ;;
fat32) files=${3:-50000} ;;
*) echo "unknown kind $kind" >&2; exit 2 ;;
esac
tree=$image.tree
rm -rf "$tree" "$image"
"$(dirname "$0")/../support/make-tree.sh" "$tree" "$files" 1024 65536
# The files' bytes (about 33 KiB on average), cluster slack and records.
bytes=$(( files * 40 * 1024 + (512 << 20) ))
if [ "$kind" = ntfs ]; then
    work=$(mktemp -d)
    mnt=$work/mnt
    mkdir -p "$mnt"
    trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT
    truncate -s "$bytes" "$image"
    mkntfs -Q -F -q -L RECOVER "$image" >/dev/null 2>&1
    ntfs-3g "$image" "$mnt"
    cp -r "$tree/"* "$mnt/"
    umount "$mnt"
else
    export MTOOLS_SKIP_CHECK=1
    mkfs.fat -C -F 32 -s 8 -n RECOVER "$image" $(( bytes / 1024 )) >/dev/null
    mcopy -s -i "$image" "$tree/"* ::
fi
echo "$image: $files files in $(( (files + 999) / 1000 )) folders, originals in $tree"
