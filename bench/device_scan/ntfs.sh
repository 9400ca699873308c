#!/usr/bin/env bash
# The full scan's NTFS finder on 1 and 8 GiB disks holding one filled NTFS
# volume (many small files and folders through the ntfs-3g mount, the rest
# random data) whose boot sectors and table are wiped: throughput against
# `cat IMAGE > /dev/null` (warm cache, medians of 5), time against
# testdisk's search, peak memory with the records kept, and the rebuilt
# volume's listing time against `fls -r` on the intact volume.
# Usage: ntfs.sh BUILD_DIR WORK_DIR [GIB...]  (BUILD_DIR: build/host-release;
# root with FUSE; WORK_DIR needs twice the largest size free)
set -euo pipefail
build=$(realpath "${1:?build folder}")
work=${2:?work folder}
shift 2
sizes=${*:-1 8}
bench=$build/bench/device_scan/device_scan_bench
mkdir -p "$work" && cd "$work"
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

for gib in $sizes; do
  sectors=$((gib * 2097152))
  vol=$((sectors - 4096))
  img=$PWD/ntfs-$gib.img v=$PWD/vol.img
  rm -f "$img" "$v" && truncate -s ${gib}G "$img" && truncate -s $((vol * 512)) "$v"
  mkntfs -F -q -Q -c 4096 -p 2048 "$v" >/dev/null
  mkdir -p mnt && ntfs-3g "$v" mnt
  # 64 files a folder, 4 KiB each, about 20000 records per GiB; then random data.
  for d in $(seq 1 $((gib * 300))); do
    mkdir mnt/d$d
    for f in $(seq 1 64); do head -c 4096 /dev/urandom > mnt/d$d/f$f; done
  done
  head -c $(( (gib << 30) * 3 / 4 )) /dev/urandom > mnt/fill.bin || true
  umount mnt
  t0=$(now); fls -r -o 0 "$v" > /dev/null; t1=$(now)
  fls_s=$(calc "$t1 - $t0")
  dd if="$v" of="$img" bs=1M seek=1 conv=notrunc status=none
  rm -f "$v"
  dd if=/dev/zero of="$img" bs=512 seek=2048 count=1 conv=notrunc status=none
  dd if=/dev/zero of="$img" bs=512 seek=$((2048 + vol - 1)) count=1 conv=notrunc status=none
  cat "$img" > /dev/null
  for i in 1 2 3 4 5; do t0=$(now); cat "$img" > /dev/null; t1=$(now); calc "$t1 - $t0"; done > cat.txt
  cat_s=$(sort -n cat.txt | sed -n 3p)
  echo "== $gib GiB NTFS without boot sectors: cat $(printf %.2f "$cat_s") s"
  # The scan's own time (the rebuilt listing is timed apart), median of 5.
  for i in 1 2 3 4 5; do "$bench" "$img" 0; done > runs.txt
  line=$(sort -t: -k2 -n runs.txt | sed -n 3p)
  s=$(echo "$line" | sed 's/^mode 0: \([0-9.]*\) s.*/\1/')
  echo "   $line; ratio cat/ours $(printf %.2f "$(calc "$cat_s / $s")"); fls -r on the intact volume $(printf %.2f "$fls_s") s"
  /usr/bin/time -v "$bench" "$img" 0 2> time.txt > /dev/null
  echo "   peak memory: $(grep 'Maximum resident' time.txt | awk '{print $6}') KiB"
  rm -f testdisk.log
  t0=$(now); testdisk /log /cmd "$img" analyze,search > /dev/null 2>&1 || true; t1=$(now)
  found="its list"
  grep -q "No partition found" testdisk.log 2>/dev/null && found="nothing found"
  echo "   testdisk analyze,search: $(printf %.2f "$(calc "$t1 - $t0")") s ($found)"
  rm -f "$img" testdisk.log time.txt runs.txt cat.txt
done
