#!/usr/bin/env bash
# Our raw image against dd bs=1M, our compressed image (level 1) against
# gzip -1, on the same disk, pinned by taskset to 1 and to 4 processors
# (the writer starts one compressing thread per processor it may use).
# Each figure is the median of ROUNDS runs (default 5), the runs of ours and
# of the peer taken alternately. The raw image is given twice: the whole
# bench process (its start, the device map, the device's volumes read before
# the image starts) and the image writing alone, as the bench times it: the
# program does the rest once when it starts, not for each image.
# Usage: run.sh BUILD_DIR DISK [ROUNDS]
# (BUILD_DIR: build/host-release; DISK from make-image.sh)
set -euo pipefail
build=${1:?build folder}
disk=${2:?disk image}
rounds=${3:-5}
bench=$build/bench/image_write/image_write_bench
# Images go to memory (tmpfs) where there is one: the figures are the
# writers' own, not the disk's.
out=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$out"' EXIT
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
timed() { local t0 t1; t0=$(now); "$@" > /dev/null; t1=$(now); calc "$t1 - $t0"; }
# The process's time and the writing time it prints, on one line.
timedOwn() { local t0 t1 line; t0=$(now); line=$("$@"); t1=$(now); echo "$(calc "$t1 - $t0") $(sed 's/.*, \([0-9.]*\) s,.*/\1/' <<< "$line")"; }

cat "$disk" > /dev/null # the same page cache for every run
echo "disk: $disk ($(stat -c %s "$disk") bytes), $rounds rounds, load: $(cut -d' ' -f1-3 /proc/loadavg)"
for cores in 1 4; do
  pin=(taskset -c "0-$((cores - 1))")
  raw=() rawWrite=() dd=() packed=() gz=()
  for _ in $(seq "$rounds"); do
    read -r whole write < <(timedOwn "${pin[@]}" "$bench" "$disk" "$out/raw" 0); rm -f "$out"/raw*
    raw+=("$whole") rawWrite+=("$write")
    dd+=("$(timed "${pin[@]}" dd if="$disk" of="$out/dd.img" bs=1M status=none)"); rm -f "$out/dd.img"
    packed+=("$(timed "${pin[@]}" "$bench" "$disk" "$out/packed" 1)")
    packedSize=$(stat -c %s "$out/packed.001"); rm -f "$out"/packed*
    gz+=("$(timed "${pin[@]}" sh -c "gzip -1 -c '$disk' > '$out/disk.gz'")")
    gzipSize=$(stat -c %s "$out/disk.gz"); rm -f "$out/disk.gz"
  done
  threads=$("${pin[@]}" "$bench" "$disk" "$out/t" 1 | sed 's/.*, \([0-9]*\) processors/\1/'); rm -f "$out"/t*
  r=$(median "${raw[@]}") w=$(median "${rawWrite[@]}") d=$(median "${dd[@]}") p=$(median "${packed[@]}") g=$(median "${gz[@]}")
  echo "== $cores processor(s): the writer compresses on $threads thread(s)$([ "$threads" = 1 ] && echo ' (its own)')"
  printf '   raw image:    %.3f s   dd bs=1M: %.3f s   speed ours/dd %.2f\n' "$r" "$d" "$(calc "$d / $r")"
  printf '   its writing:  %.3f s                       speed ours/dd %.2f\n' "$w" "$(calc "$d / $w")"
  printf '   zlib level 1: %.2f s   gzip -1:  %.2f s   time ours/gzip %.2f\n' "$p" "$g" "$(calc "$p / $g")"
  printf '   sizes:        %d bytes   gzip -1: %d bytes   size ours/gzip %.3f\n' "$packedSize" "$gzipSize" "$(calc "$packedSize / $gzipSize")"
done
