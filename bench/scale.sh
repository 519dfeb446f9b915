#!/usr/bin/env bash
# The viewer at internet scale: makes a sample map of HOSTS hosts and LINKS
# links (default 100,000,000 of each: a file of about 3.6 GB, which the
# sample makes in about 3.5 GB of memory), timing how long the sample takes,
# then loads it once from a warm page cache and prints the load time, the
# resident memory beyond the names and the peak, per host; then whole frames
# on it with bench_scale (the viewer's state takes about 7.6 GB).
#   bash bench/scale.sh [HOSTS [LINKS]]
# MAP_DIR (default build/release/bench) holds the map, which is kept for the
# next run; KEEP=0 removes it at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
hosts=${1:-100000000}
links=${2:-$hosts}
BUILD_TARGET="zintrova-map bench_map_load bench_scale" bash scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZINTROVA_BENCH=ON >/dev/null
dir=${MAP_DIR:-$PWD/build/release/bench}
map=$dir/scale-$hosts-$links.dat
if [ ! -f "$map" ]; then
    echo "making $map"
    /usr/bin/time -f "sample: %e s, peak resident %M KiB" \
        build/release/tools/map/zintrova-map sample --hosts "$hosts" --links "$links" -o "$map"
fi
[ "${KEEP:-1}" = 0 ] && trap 'rm -f "$map"' EXIT
ls -l "$map"
cat "$map" >/dev/null # the page cache warm, as for a second start of the viewer
ZINTROVA_BENCH_MAP=$map build/release/bench/bench_map_load --benchmark_filter=map_load_given
# Whole frames on it: start, mid and deep zoom, links; the flight zooming in
# (300 frames, each seconds long at full size) only with FLIGHT=1.
filter=()
[ "${FLIGHT:-0}" = 1 ] || filter=(--benchmark_filter=-flight)
ZINTROVA_SCALE_HOSTS=$hosts ZINTROVA_SCALE_MAP=$map build/release/bench/bench_scale "${filter[@]}"
