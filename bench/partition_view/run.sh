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
# sfdisk makes at most 60 logicals: the chain of 300 is written by a script.
[ -f logical300.img ] || python3 "$here/bench/partition_view/make-logicals.py" logical300.img 300
printf 'disk 0 gpt128.img\ndisk 1 logical300.img\n' > bench.map
echo "sgdisk: $(sgdisk -p gpt128.img | grep -c '^ *[0-9]') partitions; sfdisk -V of the logicals: $(sfdisk -V logical300.img 2>&1 | head -1)"
"$here/tools/wine-run" "$here/build/win64/bench/partition_view/partition_view_bench.exe" \
    "$(winepath -w "$work/bench.map" 2>/dev/null || echo "Z:$work/bench.map" | tr / '\\')"
