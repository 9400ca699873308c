#!/usr/bin/env bash
# Signature scan throughput: a 1 GiB FAT32 image filled with copies of the
# signature tests' files (made by the fixture script), all deleted; the full
# scan for every signature type against `cat IMAGE > /dev/null` (warm
# cache), and photorec's time on the same image.
# Usage: signatures.sh BUILD_DIR WORK_DIR  (BUILD_DIR: build/host-release;
# WORK_DIR needs 2 GiB free; the image is removed at the end)
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "${1:?build folder}")
work=${2:?work folder}
bench=$build/bench/device_scan/device_scan_bench
mkdir -p "$work" && cd "$work"
work=$(pwd)
export MTOOLS_SKIP_CHECK=1
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

bash "$here/../../tests/kernel_signatures/fixtures.sh" "$work/files" >/dev/null 2>&1
img=$work/signatures.img
rm -f "$img"
mkfs.fat -C -F 32 -n BENCH "$img" 1048576 >/dev/null
# Copies of the files, one folder each, until about 900 MiB are used.
per=$(du -sb "$work/files/src" | cut -f1)
copies=$(( 900 * 1048576 / per ))
for n in $(seq 1 $copies); do
  mmd -i "$img" "::/d$n"
  mcopy -i "$img" "$work"/files/src/* "::/d$n/" 2>/dev/null
done
n=$copies
mdeltree -i "$img" '::/d*' >/dev/null 2>&1 || true

cat "$img" > /dev/null
t0=$(now); cat "$img" > /dev/null; t1=$(now)
cat_s=$(calc "$t1 - $t0")
echo "== 1 GiB FAT32, $n copies of the files, deleted: cat $(printf %.2f "$cat_s") s"
t0=$(now); line=$("$bench" "$img" 0 0x1FFFFFFFFFFFFFF); t1=$(now)
s=$(calc "$t1 - $t0")
echo "   signatures: $line; throughput ratio to cat $(printf %.2f "$(calc "$cat_s / $s")")"
t0=$(now); line=$("$bench" "$img" 0); t1=$(now)
echo "   no signatures: $line"
if command -v photorec >/dev/null; then
  rm -rf pr && mkdir pr
  t0=$(now)
  (cd pr && photorec /log /d "$work/pr/out" /cmd "$img" fileopt,everything,enable,search >/dev/null 2>&1) || true
  t1=$(now)
  echo "   photorec: $(printf %.2f "$(calc "$t1 - $t0")") s, $(find pr -type f -name 'f*' | wc -l) files"
  rm -rf pr
fi
rm -rf "$img" files
