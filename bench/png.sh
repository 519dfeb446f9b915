#!/usr/bin/env bash
# zintrova-shot's whole run, PNG writing included, on maps of uniformly
# random addresses: the 4096 x 4096 picture at one /24 a pixel (--zoom 4096)
# and the default 800 x 600 start view, each timed with /usr/bin/time
# (seconds, peak resident memory) and with the PNG's size. bench_png then
# times the PNG writer alone on the big pictures, and the rest of the run is
# the load and the drawing.
#   bash bench/png.sh [COUNTS...]     (default 1000000 10000000)
# BUILD names the build folder under build/ (default release), MAP_DIR where
# the address lists and maps are kept for the next run (default
# build/BUILD/bench/png), RUNS how many times each shot is run (default 3;
# every run is printed, the least is the one least disturbed), SHOT another
# zintrova-shot to time instead of the build's (an older one, for a figure
# from before).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-release}
runs=${RUNS:-3}
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(1000000 10000000)
BUILD_TARGET="zintrova-map zintrova-shot bench_png" bash scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZINTROVA_BENCH=ON >/dev/null
bin=$PWD/build/$build
shot=${SHOT:-$bin/tools/shot/zintrova-shot}
maps=${MAP_DIR:-$bin/bench/png}
mkdir -p "$maps"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# timed LABEL FILE COMMAND...: runs COMMAND RUNS times, printing the seconds,
# the peak resident memory and the size of FILE after each run.
timed() {
    local label=$1 file=$2
    shift 2
    for _ in $(seq "$runs"); do
        /usr/bin/time -f '%e %M' -o "$out/time" "$@"
        read -r seconds kib <"$out/time"
        printf '%-34s %6s s  %5d MiB peak  %10d bytes\n' "$label" "$seconds" $((kib / 1024)) "$(stat -c %s "$file")"
    done
}

for n in "${counts[@]}"; do
    list=$maps/random-$n.txt map=$maps/random-$n.dat
    if [ ! -s "$map" ]; then
        python3 - "$list" "$n" <<'PY'
import random, sys
path, n = sys.argv[1], int(sys.argv[2])
random.seed(1)
with open(path, 'w') as f:
    for _ in range(n):
        a = random.getrandbits(32)
        f.write(f'{a >> 24}.{a >> 16 & 255}.{a >> 8 & 255}.{a & 255}\n')
PY
        "$bin/tools/map/zintrova-map" build -o "$map" "$list" 2>/dev/null
        rm -f "$list"
    fi
    echo "$n random addresses ($map)"
    # The font is the shipped one, as the viewer's; the map is loaded once
    # before the runs so that every run reads it from the page cache.
    cat "$map" >/dev/null
    timed "  4096x4096 --zoom 4096" "$out/big.png" \
        "$shot" --font data/font.dat --map "$map" --size 4096x4096 --zoom 4096 -o "$out/big.png"
    timed "  800x600 start view" "$out/start.png" \
        "$shot" --font data/font.dat --map "$map" -o "$out/start.png"
    # The writer alone, on the very pictures just drawn.
    "$bin/bench/bench_png" "$out/big.png" "$out/start.png"
done
