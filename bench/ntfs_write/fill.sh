#!/usr/bin/env bash
# Fills a fresh 400 MiB mkntfs image (1024-byte records, $MFT at cluster 4)
# with 8,000 files of 5,000 bytes in one folder through the kernel's NTFS
# path interface, each created empty and then written, then checks it:
# ntfsfix -n, the $MFT's runs as ntfsinfo lists them, every name listed by
# ntfsls and the bytes of every 97th file as ntfscat reads them.
# Usage: fill.sh BUILD_DIR [WORK_DIR]  (BUILD_DIR: build/host-release; no root needed)
set -euo pipefail
build=${1:?build folder}
work=${2:-$(mktemp -d)}
bench=$build/bench/ntfs_write/ntfs_write_bench
mkdir -p "$work"
rm -f "$work/fill.img"
truncate -s 400M "$work/fill.img"
mkntfs -Q -F -q "$work/fill.img" 2>/dev/null
"$bench" --fill "$work/fill.img"
ntfsfix -n "$work/fill.img" > /dev/null && echo "ntfsfix -n: clean"
echo "\$MFT runs (ntfsinfo -i 0):"
ntfsinfo -v -i 0 "$work/fill.img" 2>/dev/null | sed -n '/\$DATA/,/Dumping attribute/p' | sed -n '/Runlist/,/^[^\t]/p' |
  grep -E '^\s+0x' || true
listed=$(ntfsls -p /fill "$work/fill.img" | grep -c '^file ')
echo "ntfsls lists $listed files in /fill"
bad=0
for n in $(seq 0 97 7999); do
  ntfscat "$work/fill.img" "fill/file $n.bin" | python3 -c "
import sys
n = int(sys.argv[1])
sys.exit(sys.stdin.buffer.read() != bytes((n * 7 + i) % 251 for i in range(5000)))" "$n" || { echo "file $n.bin differs"; bad=1; }
done
[ "$bad" = 0 ] && echo "ntfscat: every 97th file holds its bytes"
