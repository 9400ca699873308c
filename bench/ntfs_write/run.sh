#!/usr/bin/env bash
# Times our writing of 10,000 files into a sparse 64 GiB mkntfs -Q image
# against cp -r of the same tree into the ntfs-3g FUSE mount of a copy of
# that image, then checks ours with ntfsfix -n and ntfsresize -i -f.
# Usage (as root): run.sh BUILD_DIR [WORK_DIR]  (BUILD_DIR: build/host-release)
set -euo pipefail
build=${1:?build folder}
work=${2:-$(mktemp -d)}
bench=$build/bench/ntfs_write/ntfs_write_bench
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
mkdir -p "$work/tree" "$work/mnt"
truncate -s 64G "$work/ours.img"
mkntfs -Q -F -q "$work/ours.img"
cp --sparse=always "$work/ours.img" "$work/fuse.img"
"$bench" --tree "$work/tree"

t0=$(now); "$bench" "$work/ours.img"; t1=$(now)
ours=$(calc "$t1 - $t0")

ntfs-3g "$work/fuse.img" "$work/mnt"
t0=$(now); cp -r "$work/tree/." "$work/mnt/"; umount "$work/mnt"; t1=$(now)
fuse=$(calc "$t1 - $t0")

ntfsfix -n "$work/ours.img" > /dev/null && echo "ntfsfix -n: clean"
ntfsresize -i -f -P "$work/ours.img" > /dev/null && echo "ntfsresize -i -f: clean"
printf 'ours:                 %.2f s\n' "$ours"
printf 'cp -r into ntfs-3g:   %.2f s  ratio ours/ntfs-3g %.2f\n' "$fuse" "$(calc "$ours / $fuse")"
