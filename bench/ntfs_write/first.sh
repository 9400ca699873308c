#!/usr/bin/env bash
# Times the first write of a mount (which has the volume checked before
# anything is written) and the writes after it against one listing of the
# whole volume (ntfs_listing_bench's walk), on a copy of a volume of many
# files made by bench/ntfs_listing/make-image.sh IMAGE [FILES]; ours is
# then checked with ntfsfix -n. Each is run twice, the second time timed,
# so that both find the image in the page cache.
# Usage: first.sh BUILD_DIR IMAGE [WORK_DIR]
set -euo pipefail
build=${1:?build folder}
image=${2:?image}
work=${3:-$(mktemp -d)}
for i in 1 2; do
  out=$(KV_BENCH_PARTS=walk "$build/bench/ntfs_listing/ntfs_listing_bench" "$image")
done
echo "listing: $out"
for i in 1 2; do
  cp --sparse=always "$image" "$work/first.img"
  out=$("$build/bench/ntfs_write/ntfs_write_bench" --first "$work/first.img")
done
echo "$out"
ntfsfix -n "$work/first.img" > /dev/null && echo "ntfsfix -n: clean"
rm -f "$work/first.img"
