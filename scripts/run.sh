#!/usr/bin/env bash
# Sets everything up, builds every program (the viewer, zintrova-shot,
# zintrova-map and, where FreeType is found, zintrova-font), and runs the
# viewer on the shipped data in data/. Where no window can be opened, draws
# two frames to PNG files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
targets="zintrova zintrova-shot zintrova-map"
pkg-config --exists freetype2 && targets="$targets zintrova-font"
BUILD_TARGET="$targets" bash scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo
status=0
(cd data && ../build/release/viewer/zintrova) || status=$?
if [ "$status" -eq 1 ]; then
    mkdir -p build/shots
    bash scripts/pictures.sh build/release/tools/shot/zintrova-shot build/shots
    # The viewer has said why in its own line.
    echo "run.sh: drawn instead: the start view, a zoomed view with links, the annotations and the values of the shipped data, in $PWD/build/shots/ (start.png, deep-links.png, annotated.png, values.png)"
    status=0
fi
exit "$status"
