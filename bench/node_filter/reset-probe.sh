#!/bin/sh
# Runs the frame's node-reset probe under wine over the bench volume. Build
# win64 first. Usage: reset-probe.sh IMAGE  (from make-image.sh)
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
image=$(cd "$(dirname "${1:?image}")" && pwd)/$(basename "$1")
"$here/tools/wine-run" "$here/build/win64/bench/node_filter/node_reset_probe.exe" "$image"
