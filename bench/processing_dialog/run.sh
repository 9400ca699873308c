#!/bin/sh
# Runs the processing dialog benchmark under wine. Build win64 first.
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
"$here/tools/wine-run" "$here/build/win64/bench/processing_dialog/processing_dialog_bench.exe"
