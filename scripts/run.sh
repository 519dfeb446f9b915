#!/usr/bin/env bash
# Sets everything up, builds, and runs the viewer on the shipped data in data/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_TARGET=zintrova bash scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo
viewer=$PWD/build/release/viewer/zintrova
cd data
status=0
"$viewer" || status=$?
if [ "$status" -eq 1 ]; then
    cat >&2 <<TXT
The viewer could not open a window on this machine, so it ran headless
instead and wrote its first frames to build/frame-*.png.
TXT
    script=$(mktemp)
    printf 'capture 1 ../build/frame-1.png\ncapture 30 ../build/frame-30.png\nkeydown 30 Q\n' > "$script"
    ZINTROVA_PLATFORM=headless ZINTROVA_SCRIPT=$script "$viewer" && status=0 || status=$?
    rm -f "$script"
fi
exit "$status"
