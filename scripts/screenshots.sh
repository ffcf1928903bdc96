#!/usr/bin/env bash
# Builds zorvel and runs the end-to-end stories on a virtual display, leaving PNGs of the
# main window at start-up, with two tapes loaded, in comparison mode and after a repair, and
# of the screen with the block editor open before and after Update block, and of the window
# started with two files on its command line.
# usage: scripts/screenshots.sh [OUT_DIR]   (default: tests/screenshots, ignored by git)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$top/tests/screenshots}")

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DZORVEL_TESTS=OFF -DZORVEL_BENCH=OFF >/dev/null
cmake --build "$top/build" -j 2 --target zorvel
for story in zorvel_e2e zorvel_e2e_editor zorvel_e2e_startup; do
  ZORVEL_SCREENSHOT_DIR=$out xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$top/tests/e2e/$story.sh" "$top/build/src/zorvel" "$top/../shared/testdata/cas"
done
ls "$out"/*.png
