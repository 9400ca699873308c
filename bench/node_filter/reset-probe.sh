#!/bin/sh
# Runs the node-reset probe under wine: the built program over the bench
# volume (make-image.sh), from a run folder of its own beside the image (its
# device map, settings, log and screenshots land there; the processing
# dialog stays open at the end of a run, as the probe closes it). Build
# win64 first. Usage: reset-probe.sh IMAGE [ROUNDS]
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
image=$(cd "$(dirname "${1:?image}")" && pwd)/$(basename "$1")
run=$(dirname "$image")/reset-probe-run
rm -rf "$run"
mkdir -p "$run"
ln -s "$image" "$run/bench.img"
printf 'disk 0 bench.img\n' > "$run/bench.map"
printf '[general]\r\nclose_p=0\r\n' > "$run/kv_settings.ini"
KV_TESTDATA=$run "$here/tools/wine-run" "$here/build/win64/bench/node_filter/node_reset_probe.exe" "$run" "${2:-3}"
