#!/usr/bin/env bash
# soak.sh [FRAMES [HOSTS]]: the headless viewer, built with the address,
# leak and undefined-behaviour sanitizers (optimised, in build/soak), flown
# by a random script of FRAMES frames (default 100000: mouse, buttons, L,
# minimise and restore, then Q) over a sample map of HOSTS hosts (default
# 100000) and three times as many links. Fails on a sanitizer report, an exit
# other than 0, or resident memory that grows after start-up; prints the
# frames and the resident memory at start and end.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-100000}
hosts=${2:-100000}
bash scripts/setup.sh
BUILD_TARGET="zintrova zintrova-map" bash scripts/build.sh soak -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZINTROVA_SANITIZE=ON -DZINTROVA_TESTS=OFF -DZINTROVA_BENCH=OFF -DZINTROVA_WERROR=ON
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/soak/tools/map/zintrova-map sample --hosts "$hosts" --links $((3 * hosts)) -o "$work/web.dat" 2>/dev/null
cp data/font.dat "$work/"

# A random flight: the mouse wanders round the centre, a button is held now
# and then for a while, L is tapped, the window is minimised; Q at the end.
awk -v frames="$frames" -v seed=7 'BEGIN {
    srand(seed)
    for (f = 1; f < frames; f += 1 + int(rand() * 6)) {
        r = rand()
        if (r < 0.55) printf "move %d %d %d\n", f, 400 + int(rand() * 61) - 30, 300 + int(rand() * 61) - 30
        else if (r < 0.75) { b = rand() < 0.6 ? "left" : "right"; printf "press %d %s\nrelease %d %s\n", f, b, f + 1 + int(rand() * 40), b }
        else if (r < 0.85) printf "keydown %d L\nkeyup %d L\n", f, f + 1
        else if (r < 0.86) printf "minimise %d\n", f
    }
    printf "keydown %d Q\n", frames
}' | sort -k2,2n -s > "$work/script.txt"

cd "$work"
# The sanitizer keeps freed blocks a while to catch late use; kept small, so
# that what it keeps levels off early and cannot pass for growth.
ZINTROVA_PLATFORM=headless ZINTROVA_SCRIPT=script.txt ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:quarantine_size_mb=1 \
    "$root/build/soak/viewer/zintrova" > output.txt 2>&1 &
viewer=$!
# Resident memory once a second; the first samples are start-up.
samples=()
while kill -0 "$viewer" 2>/dev/null; do
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$viewer/status" 2>/dev/null || true)
    [ -n "$rss" ] && samples+=("$rss")
    sleep 1
done
status=0
wait "$viewer" || status=$?
if [ "$status" -ne 0 ] || [ -s output.txt ]; then
    cat output.txt >&2
    echo "soak: the viewer ended with $status" >&2
    exit 1
fi
count=${#samples[@]}
if [ "$count" -lt 4 ]; then
    echo "soak: $frames frames, too short to watch its memory (${count} samples)"
    exit 0
fi
# Start-up and the first frames (hop lists and the allocator settling) are
# the first tenth of the run, or two seconds.
first=$((count / 10 > 2 ? count / 10 : 2))
start=${samples[$first]}
end=${samples[$((count - 1))]}
peak=$(printf '%s\n' "${samples[@]:$first}" | sort -n | tail -1)
echo "soak: $frames frames over $hosts hosts; resident memory ${start} KiB after start-up, ${end} KiB at the end, at most ${peak} KiB"
# Flat: no more than 2 % (and 4 MiB of slack for the allocator) above start.
if [ "$peak" -gt $((start + start / 50 + 4096)) ]; then
    echo "soak: resident memory grew" >&2
    exit 1
fi
