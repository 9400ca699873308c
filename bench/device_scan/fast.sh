#!/usr/bin/env bash
# The boot-sector scan (mode 1) side by side with testdisk's search
# (`testdisk /cmd IMAGE analyze,search`) on disks whose sector 0 is gone,
# each with a FAT32 volume near its start, an NTFS volume in its middle and
# a FAT16 volume near its end (sfdisk, mkfs.fat, mkntfs): the whole
# process's time of each, run alternately on a warm cache, medians of
# ROUNDS runs, and the volume starts each found. The scan reads every
# sector (each unreadable one is asked about), so `dd bs=1M` of the image,
# timed in the same rounds, is the floor it can reach.
# Usage: fast.sh BUILD_DIR WORK_DIR [ROUNDS] [GIB...]
# (BUILD_DIR: build/host-release; WORK_DIR holds one sparse image at a time)
set -euo pipefail
build=$(realpath "${1:?build folder}")
work=${2:?work folder}
rounds=${3:-7}
shift 3 || true
sizes=${*:-1 8}
bench=$build/bench/device_scan/device_scan_bench
mkdir -p "$work" && cd "$work"
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The starts testdisk lists (C/H/S of 255 heads and 63 sectors as sectors).
testdisk_starts() {
  python3 - "$1" <<'PY'
import re, sys
starts, listing = set(), False
entry = re.compile(r"^\s*\d+ [*PLED] (.*?)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)(\s.*)?$")
for line in open(sys.argv[1], errors="replace"):
    line = line.rstrip("\n")
    if "interface_write()" in line:
        listing = True
        continue
    m = entry.match(line) if listing else None
    if m and any(t in m.group(1) for t in ("FAT", "NTFS")):
        c, h, s = int(m.group(2)), int(m.group(3)), int(m.group(4))
        starts.add((c * 255 + h) * 63 + s - 1)
    elif listing and not line:
        listing = False
print(" ".join(str(s) for s in sorted(starts)))
PY
}

for gib in $sizes; do
  sectors=$((gib * 2097152))
  img=$PWD/fast-$gib.img
  mid=$(( sectors / 2 / 2048 * 2048 )) end=$(( sectors - 2048 - 204800 ))
  rm -f "$img" && truncate -s ${gib}G "$img"
  printf 'label: dos\nstart=2048, size=409600, type=c\nstart=%d, size=409600, type=7\nstart=%d, size=204800, type=6\n' \
    $mid $end | sfdisk -q "$img"
  rm -f v.img && mkfs.fat -C -F 32 -h 2048 -n BENCH32 v.img 204800 >/dev/null
  dd if=v.img of="$img" bs=512 seek=2048 conv=notrunc status=none
  rm -f v.img && truncate -s $((409600 * 512)) v.img && mkntfs -F -q -Q -s 512 -c 4096 -p $mid -H 255 -S 63 v.img >/dev/null 2>&1
  dd if=v.img of="$img" bs=512 seek=$mid conv=notrunc status=none
  rm -f v.img && mkfs.fat -C -F 16 -h $end -n BENCH16 v.img 102400 >/dev/null
  dd if=v.img of="$img" bs=512 seek=$end conv=notrunc status=none
  rm -f v.img
  dd if=/dev/zero of="$img" bs=512 count=1 conv=notrunc status=none
  cat "$img" > /dev/null
  ours=() theirs=() dds=()
  for _ in $(seq "$rounds"); do
    t0=$(now); KV_BENCH_FOUND=1 "$bench" "$img" 1 > ours.txt; t1=$(now); ours+=("$(calc "$t1 - $t0")")
    rm -f testdisk.log
    t0=$(now); testdisk /log /cmd "$img" analyze,search > /dev/null 2>&1 || true; t1=$(now)
    theirs+=("$(calc "$t1 - $t0")")
    t0=$(now); dd if="$img" of=/dev/null bs=1M status=none; t1=$(now); dds+=("$(calc "$t1 - $t0")")
  done
  o=$(median "${ours[@]}") t=$(median "${theirs[@]}") d=$(median "${dds[@]}")
  echo "== $gib GiB, sector 0 gone, volumes at 2048, $mid, $end; load $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '   mode 1 scan: %.3f s   testdisk analyze,search: %.3f s   time ours/testdisk %.2f\n' "$o" "$t" "$(calc "$o / $t")"
  printf '   dd bs=1M of the image: %.3f s   time ours/dd %.2f\n' "$d" "$(calc "$o / $d")"
  echo "   ours found:     $(awk '/^found/ { print $2 }' ours.txt | sort -n | tr '\n' ' ')"
  echo "   testdisk found: $(testdisk_starts testdisk.log)"
  rm -f "$img" testdisk.log ours.txt
done
