#!/usr/bin/env bash
# Frames per second of the viewer on the real-screen back end, under an X
# server of its own (a screen of SCREEN, 800x600x24 unless set), or on the
# display in DISPLAY with --here. SDL paces an Xvfb screen at 60 Hz as if it
# had a refresh; SDL_RENDER_VSYNC=0 in the environment lifts that, to measure
# the frames themselves. ZINTROVA_SIZE (WxH or desktop) sizes the frame.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_TARGET=bench_screen bash scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZINTROVA_BENCH=ON
bench=$PWD/build/release/bench/bench_screen
cd data
if [ "${1:-}" = --here ]; then
    shift
    exec "$bench" "$@"
fi
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${SCREEN:-800x600x24}" -noreset -nolisten tcp 3>"$number_file" 2>/dev/null &
server=$!
trap 'kill $server; wait $server || true; rm -f "$number_file"' EXIT
until grep -q . "$number_file"; do sleep 0.05; done
DISPLAY=:$(head -1 "$number_file") "$bench" "$@"
