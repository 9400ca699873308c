#!/usr/bin/env bash
# Device scan throughput against `cat IMAGE > /dev/null` (warm cache), time
# against testdisk's search, and peak memory, on 1 and 8 GiB images, sparse
# and then filled with data, each with no partition table (sector 0 zeroed)
# and a FAT32 volume near its start, on a track boundary in its middle
# (not on a MiB one) and near its end.
# Usage: run.sh BUILD_DIR WORK_DIR  (BUILD_DIR: build/host-release; WORK_DIR
# needs 9 GiB free; the images are removed at the end)
set -euo pipefail
build=$(realpath "${1:?build folder}")
work=${2:?work folder}
bench=$build/bench/device_scan/device_scan_bench
mkdir -p "$work" && cd "$work"
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

make_image() { # NAME GIB filled|sparse
  local name=$1 gib=$2 kind=$3 sectors=$(( $2 * 2097152 ))
  rm -f "$name"
  if [ "$kind" = filled ]; then
    head -c $((gib << 30)) /dev/urandom > "$name"
  else
    truncate -s ${gib}G "$name"
  fi
  rm -f v.img && mkfs.fat -C -F 32 -n BENCH v.img 102400 >/dev/null
  dd if=/dev/zero of="$name" bs=512 count=1 conv=notrunc status=none
  dd if=v.img of="$name" bs=512 seek=2048 conv=notrunc status=none
  dd if=v.img of="$name" bs=512 seek=$((sectors / 2 / 63 * 63)) conv=notrunc status=none
  dd if=v.img of="$name" bs=512 seek=$((sectors - 409600)) conv=notrunc status=none
  rm -f v.img
}

for gib in 1 8; do
  for kind in sparse filled; do
    img=$PWD/disk-$gib-$kind.img
    make_image $img $gib $kind
    cat $img > /dev/null
    t0=$(now); cat $img > /dev/null; t1=$(now)
    cat_s=$(calc "$t1 - $t0")
    echo "== $gib GiB $kind: cat $(printf %.2f "$cat_s") s, $(calc "$gib * 1024 / $cat_s" | cut -d. -f1) MiB/s"
    for mode in 0 1; do
      t0=$(now); line=$("$bench" $img $mode); t1=$(now)
      s=$(calc "$t1 - $t0")
      echo "   $line; ratio cat/ours $(printf %.2f "$(calc "$cat_s / $s")")"
      /usr/bin/time -v "$bench" $img $mode 2> time.txt > /dev/null
      echo "   mode $mode peak memory: $(grep 'Maximum resident' time.txt | awk '{print $6}') KiB"
    done
    echo "   mode 1 starts: $(KV_BENCH_FOUND=1 "$bench" $img 1 | awk '/^found/ { printf "%s ", $2 }')"
    rm -f testdisk.log
    t0=$(now); testdisk /log /cmd $img analyze,search > /dev/null 2>&1 || true; t1=$(now)
    echo "   testdisk analyze,search: $(printf %.2f "$(calc "$t1 - $t0")") s"
    # testdisk logs each volume it finds with its CHS start (255 heads, 63 sectors).
    echo "   testdisk starts: $(awk '/^ +FAT32( LBA)? +[0-9]/ { for (i = 2; i <= NF && $i !~ /^[0-9]+$/; ++i) ; if (i + 2 <= NF) printf "%d ", ($i * 255 + $(i + 1)) * 63 + $(i + 2) - 1 }' testdisk.log | tr ' ' '\n' | sort -un | tr '\n' ' ')"
    rm -f $img testdisk.log time.txt
  done
done
