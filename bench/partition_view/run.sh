#!/bin/sh
# Makes the two disks (sgdisk: 128 GPT partitions; sfdisk: a container of
# 300 logical partitions) and times the view over them under wine. Build
# win64 first. The images are sparse; WORK_DIR (default $TMPDIR) keeps them.
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-${TMPDIR:-/tmp}/partition_view_bench}
mkdir -p "$work"
cd "$work"
if [ ! -f gpt128.img ]; then
  truncate -s 300M gpt128.img
  args=""
  for n in $(seq 1 128); do args="$args -n $n:0:+2M"; done
  sgdisk $args gpt128.img >/dev/null
fi
if [ ! -f logical300.img ]; then
  truncate -s 1200M logical300.img
  {
    echo "label: dos"
    echo "start=2048, type=5"
    for n in $(seq 1 300); do echo "size=2M, type=83"; done
  } | sfdisk -q logical300.img
fi
printf 'disk 0 gpt128.img\ndisk 1 logical300.img\n' > bench.map
echo "sgdisk: $(sgdisk -p gpt128.img | grep -c '^ *[0-9]') partitions; sfdisk: $(sfdisk -d logical300.img | grep -c start=) records"
"$here/tools/wine-run" "$here/build/win64/bench/partition_view/partition_view_bench.exe" \
    "$(winepath -w "$work/bench.map" 2>/dev/null || echo "Z:$work/bench.map" | tr / '\\')"
