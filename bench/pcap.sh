#!/usr/bin/env bash
# zintrova-map pcap on a capture of SIZE_MB megabytes (default 1000): raw IP
# packets of 40 to 99 bytes among about 84,000 hosts in about 67,000 pairs,
# a few packets a pair at a time, made here (not a real network's traffic),
# read from a warm page cache. Prints the rate and the peak resident memory.
#   bash bench/pcap.sh [SIZE_MB]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-1000}
BUILD_TARGET="zintrova-map" bash scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir/capture.pcap" "$size_mb" <<'PY'
import random, struct, sys
path, size_mb = sys.argv[1], int(sys.argv[2])
random.seed(1)
pairs = [(random.randrange(65536), random.randrange(65536)) for _ in range(200000)]
def packet(a, b, length):
    header = bytes([0x45, 0]) + struct.pack('>H', length) + bytes([0, 1, 0, 0, 64, 6, 0, 0])
    return header + bytes([10, 1, a >> 8, a & 255, 10, 2, b >> 8, b & 255]) + bytes(length - 20)
# Ten blocks of 20,000 packets, each over its own share of the pairs, in
# runs of a few packets a pair, written over and over.
blocks = []
for k in range(10):
    block = bytearray()
    for i in range(20000):
        a, b = pairs[k * 20000 + i // 3 * 3 % 20000]
        p = packet(a, b, 40 + (i % 60))
        block += struct.pack('<IIII', i, 0, len(p), len(p)) + p
    blocks.append(bytes(block))
with open(path, 'wb') as f:
    f.write(struct.pack('<IHHiIII', 0xa1b2c3d4, 2, 4, 0, 0, 65535, 101))
    written, k = 0, 0
    while written < size_mb * 1000000:
        f.write(blocks[k % len(blocks)])
        written += len(blocks[k % len(blocks)])
        k += 1
PY
bytes=$(stat -c %s "$dir/capture.pcap")
cat "$dir/capture.pcap" >/dev/null
/usr/bin/time -o "$dir/time" -f "%e %M" build/release/tools/map/zintrova-map pcap -o "$dir/web.dat" "$dir/capture.pcap"
read -r seconds peak < "$dir/time"
python3 -c "import sys; b, s, k = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]); print(f'pcap: {b / 1e6:.0f} MB in {s:.2f} s: {b / 1e6 / max(s, 0.01):.0f} MB/s, peak resident {k / 1024:.0f} MiB')" "$bytes" "$seconds" "$peak"
