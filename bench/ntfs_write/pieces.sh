#!/usr/bin/env bash
# Times one 2 MiB file written through the kernel's NTFS driver in pieces of
# 512 bytes, 4 KiB and 64 KiB (with the sectors read per write) against cp
# of the same file into the ntfs-3g FUSE mount of a copy of the same fresh
# mkntfs -Q image, and dd in the same piece sizes there; the ntfs-3g times
# include the unmount that puts the data on the image. Ours are checked
# with ntfsfix -n and ntfscat.
# Usage (as root): pieces.sh BUILD_DIR [WORK_DIR]  (BUILD_DIR: build/host-release)
set -euo pipefail
build=${1:?build folder}
work=${2:-$(mktemp -d)}
bench=$build/bench/ntfs_write/ntfs_write_bench
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
mkdir -p "$work/mnt"
rm -f "$work/ours.img" "$work/fuse.img"
truncate -s 1G "$work/ours.img"
mkntfs -Q -F -q "$work/ours.img"
cp --sparse=always "$work/ours.img" "$work/fuse.img"
"$bench" --source "$work/source.bin"

echo "ours (kernel NTFS driver, one 2 MiB file per piece size):"
"$bench" --pieces "$work/ours.img"
ntfsfix -n "$work/ours.img" > /dev/null && echo "ntfsfix -n: clean"
for n in 512 4096 65536; do
  ntfscat "$work/ours.img" "pieces $n.bin" | cmp - "$work/source.bin" && echo "ntfscat pieces $n.bin: same bytes"
done

fuse() { # label, command writing into $work/mnt
  ntfs-3g "$work/fuse.img" "$work/mnt"
  local t0 t1
  t0=$(now); eval "$2"; umount "$work/mnt"; t1=$(now)
  printf '%-28s %.3f s\n' "$1" "$(calc "$t1 - $t0")"
}
echo "ntfs-3g (FUSE mount of a copy, unmount included):"
fuse "cp" "cp '$work/source.bin' '$work/mnt/cp.bin'"
for n in 512 4096 65536; do
  fuse "dd bs=$n" "dd if='$work/source.bin' of='$work/mnt/dd$n.bin' bs=$n status=none"
done
