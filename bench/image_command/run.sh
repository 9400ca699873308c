#!/usr/bin/env bash
# The image command's thread against the kernel's own image of the same
# disk, raw and at zlib level 1, the runs taken alternately; images go to
# memory (tmpfs) where there is one.
# Usage: run.sh BUILD_DIR DISK [ROUNDS]
# (BUILD_DIR: build/host-release; DISK from bench/image_write/make-image.sh)
set -euo pipefail
build=${1:?build folder}
disk=$(realpath "${2:?disk image}")
rounds=${3:-5}
out=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$out"' EXIT
cat "$disk" > /dev/null
for level in 0 1; do
  echo "== level $level, $rounds rounds, load: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$build/bench/image_command/image_command_bench" "$disk" "$out" "$level" "$rounds" | sed 's/^/   /'
done
