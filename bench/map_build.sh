#!/usr/bin/env bash
# zintrova-map build on lists of uniformly random addresses (Python's
# random.seed(1), getrandbits(32), dotted, one a line) of 1M and 10M
# addresses (or the counts given), beside a plain parse-and-write C program
# (bench/map_build_plain.c, compiled here with cc -O2) that writes the same
# map file, checked with cmp. Each is timed once with /usr/bin/time from a
# warm page cache (the list is read once before); prints a table of the
# seconds and peak resident memory of each, and the output's size. Then
# build --values on the same addresses, each with a random value beside it
# (Python's random.Random(2), random() * 1000, %.6g): its map must be the
# same file, and its values file is read back by check.
#   bash bench/map_build.sh [COUNT...]
# BUILD names the build folder under build/ (default release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-release}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000000 10000000)
BUILD_TARGET="zintrova-map" bash scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
tool=$PWD/build/$build/tools/map/zintrova-map
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cc -O2 -o "$dir/plain" bench/map_build_plain.c

# run NAME COMMAND...: times the command, printing NAME, seconds and peak MiB.
run() {
    local name=$1
    shift
    /usr/bin/time -f '%e %M' -o "$dir/time.txt" "$@" >/dev/null 2>"$dir/err.txt" ||
        { cat "$dir/err.txt" >&2; exit 1; }
    read -r seconds kib <"$dir/time.txt"
    printf '%-10s %-14s %8s %10.1f\n' "$count" "$name" "$seconds" "$(echo "$kib / 1024" | bc -l)"
}

printf '%-10s %-14s %8s %10s\n' addresses program seconds "peak MiB"
for count in "${counts[@]}"; do
    python3 - "$dir/list.txt" "$count" <<'PY'
import random, sys
random.seed(1)
with open(sys.argv[1], 'w') as f:
    for _ in range(int(sys.argv[2])):
        a = random.getrandbits(32)
        f.write('%d.%d.%d.%d\n' % (a >> 24, a >> 16 & 255, a >> 8 & 255, a & 255))
PY
    python3 - "$dir/list.txt" "$dir/values.txt" <<'PY'
import random, sys
values = random.Random(2)
with open(sys.argv[1]) as addresses, open(sys.argv[2], 'w') as f:
    for line in addresses:
        f.write('%s %.6g\n' % (line.rstrip('\n'), values.random() * 1000))
PY
    cat "$dir/list.txt" "$dir/values.txt" >/dev/null
    run "map build" "$tool" build -o "$dir/tool.dat" "$dir/list.txt"
    run "plain C" "$dir/plain" "$dir/list.txt" "$dir/plain.dat"
    cmp "$dir/tool.dat" "$dir/plain.dat"
    run "build --values" "$tool" build --values -o "$dir/values.dat" "$dir/values.txt"
    cmp "$dir/values.dat" "$dir/plain.dat"
    "$tool" check "$dir/values.dat" >/dev/null
    echo "  list $(stat -c %s "$dir/list.txt") bytes, map file $(stat -c %s "$dir/tool.dat") bytes;" \
        "values list $(stat -c %s "$dir/values.txt") bytes, values file $(stat -c %s "$dir/values.dat.values") bytes"
    rm -f "$dir/tool.dat" "$dir/plain.dat" "$dir/values.dat" "$dir/values.dat.values"
done
