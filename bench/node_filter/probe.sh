#!/bin/sh
# Runs the dialog probe under wine over the bench volume. Build win64 first.
# Usage: probe.sh IMAGE  (from make-image.sh)
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
image=$(cd "$(dirname "${1:?image}")" && pwd)/$(basename "$1")
"$here/tools/wine-run" "$here/build/win64/bench/node_filter/node_filter_probe.exe" "$image"
