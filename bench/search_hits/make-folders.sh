#!/usr/bin/env bash
# Makes the second benchmark volume: a FAT32 image (mkfs.fat, mcopy -s)
# with 100 folders of 100 folders each, every one of those 10,000 folders
# holding 10 files of 100 bytes.
# Usage: make-folders.sh IMAGE
set -euo pipefail
image=${1:?image path}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
data = b'x' * 100
for a in range(100):
    for b in range(100):
        d = os.path.join(root, 'A%03d' % a, 'B%03d' % b)
        os.makedirs(d)
        for f in range(10):
            with open(os.path.join(d, 'F%d.TXT' % f), 'wb') as out:
                out.write(data)
PY
export MTOOLS_SKIP_CHECK=1
rm -f "$image"
mkfs.fat -C -F 32 -s 1 -n FOLDBENCH "$image" $((256 * 1024)) >/dev/null
mcopy -s -i "$image" "$tree"/* ::
echo "$image: 10,000 folders of 10 files"
