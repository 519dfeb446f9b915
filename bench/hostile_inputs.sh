#!/usr/bin/env bash
# zintrova-map on inputs whose cost could grow faster than their size:
# nmap XML holding one comment or one attribute of SIZE_MB megabytes (the
# sizes given, default 8 and 64), and a traceroute whose hops list HOPS
# addresses each (default 2000, about 87 KB of text, and 14000). Prints the
# time, peak resident memory and what the tool said of each; made in a
# temporary folder (TMPDIR) and removed.
#   bash bench/hostile_inputs.sh [SIZE_MB...]
# BUILD names the build folder under build/ (default release); TOOL, if
# set, is the zintrova-map to measure instead (an older build, say).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(8 64)
build=${BUILD:-release}
tool=${TOOL:-}
if [ -z "$tool" ]; then
    BUILD_TARGET="zintrova-map" bash scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    tool=$PWD/build/$build/tools/map/zintrova-map
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# run LABEL COMMAND INPUT: times the tool; a refusal is a result too.
run() {
    local label=$1 command=$2 input=$3 status=0
    /usr/bin/time -f "%e %M" -o "$dir/time.txt" "$tool" "$command" -o "$dir/out.dat" "$input" \
        2>"$dir/err.txt" || status=$?
    read -r seconds kib < <(tail -n 1 "$dir/time.txt")
    local written=none
    [ -f "$dir/out.dat" ] && written="$(($(stat -c %s "$dir/out.dat") / 1000)) KB"
    printf '%s: %.2f s, peak resident %d MB, status %d, map %s\n    %s\n' "$label" "$seconds" $((kib / 1024)) \
        "$status" "$written" "$(tail -n 1 "$dir/err.txt" | cut -c1-150)"
    rm -f "$dir/out.dat"
}

for mb in "${sizes[@]}"; do
    for kind in comment attribute; do
        python3 - "$dir/scan.xml" "$mb" "$kind" <<'PY'
import sys
path, size, kind = sys.argv[1], int(sys.argv[2]) << 20, sys.argv[3]
with open(path, 'wb') as f:
    f.write(b'<?xml version="1.0"?>\n<nmaprun>\n')
    f.write(b'<!--' if kind == 'comment' else b'<script id="x" output="')
    block = b'x' * (1 << 20)
    for _ in range(size >> 20):
        f.write(block)
    f.write(b'-->\n' if kind == 'comment' else b'"/>\n')
    f.write(b'<host><status state="up"/><address addr="192.0.2.1" addrtype="ipv4"/></host>\n</nmaprun>\n')
PY
        run "nmap, one $kind of $mb MiB" nmap "$dir/scan.xml"
    done
done
rm -f "$dir/scan.xml"

for hops in 2000 14000; do
    python3 - "$dir/trace.txt" "$hops" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, 'w') as f:
    f.write('traceroute to 192.0.2.1 (192.0.2.1), 30 hops max, 60 byte packets\n')
    for hop in range(1, 4):
        f.write(' %d ' % hop + ' '.join('10.%d.%d.%d 1.0 ms' % (hop, i >> 8, i & 255) for i in range(n)) + '\n')
PY
    run "traceroute, 3 hops of $hops addresses ($(($(stat -c %s "$dir/trace.txt") / 1000)) KB)" traceroute "$dir/trace.txt"
done
