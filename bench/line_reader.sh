#!/usr/bin/env bash
# zintrova-map's line readers on SIZE_MB megabytes (default 1000) of text
# made here: one line of that size, and then lines of 16 to 36 bytes, through
# build --values, build --column and masscan (its -oL and -oJ forms), each
# read from a warm page cache. Prints the time, the rate and the peak
# resident memory of each. The text is made in a temporary folder (TMPDIR),
# one input at a time, and removed.
#   bash bench/line_reader.sh [SIZE_MB]
# BUILD names the build folder under build/ (default release).
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-1000}
build=${BUILD:-release}
BUILD_TARGET="zintrova-map" bash scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
tool=$PWD/build/$build/tools/map/zintrova-map
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# make_input KIND: writes $dir/input.txt of about size_mb megabytes.
make_input() {
    python3 - "$dir/input.txt" "$size_mb" "$1" <<'PY'
import sys
path, size, kind = sys.argv[1], int(sys.argv[2]) * 1000000, sys.argv[3]
with open(path, 'wb') as f:
    def long_line(head, filler, tail):
        # One line: head, filler repeated to the size, tail.
        f.write(head)
        block = filler * (1048576 // len(filler))
        written = len(head)
        while written + len(block) <= size:
            f.write(block)
            written += len(block)
        f.write(filler * ((size - written) // len(filler)))
        f.write(tail)
    def short_lines(head, line):
        # 65,536 addresses over and over, so that --merge and masscan keep
        # the map small and the reading is what is timed.
        f.write(head)
        block = b''.join(line(i) for i in range(65536))
        written = len(head)
        while written < size:
            f.write(block)
            written += len(block)
    address = lambda i: b'10.%d.%d.%d' % (i >> 14, i >> 7 & 127, i & 127)
    if kind == 'values-line':
        long_line(b'10.0.0.1 5 #', b'x', b'\n')
    elif kind == 'csv-line':
        long_line(b'ip,note\n10.0.0.1,"', b'say ""x"" ', b'"\n')
    elif kind == 'list-line':
        long_line(b'banner tcp 80 10.0.0.1 1700000000 http ', b'x', b'\n')
    elif kind == 'json-line':
        long_line(b'[\n{ "ip": "10.0.0.1", "timestamp": "1700000000", "ports": [ ',
                  b'{"port": 80, "proto": "tcp", "status": "open"}, ', b'{"port": 1} ] }\n]\n')
    elif kind == 'values-short':
        short_lines(b'', lambda i: address(i) + b' %d\n' % (i % 1000))
    elif kind == 'csv-short':
        short_lines(b'ip,name\n', lambda i: address(i) + b',h%d\n' % (i % 1000))
    elif kind == 'list-short':
        short_lines(b'#masscan\n', lambda i: b'open tcp 80 ' + address(i) + b' 1700000000\n')
    elif kind == 'json-short':
        short_lines(b'[\n{ "ip": "10.0.0.1", "timestamp": "1", "ports": [ {"port": 80} ] }\n',
                    lambda i: b',\n{ "ip": "' + address(i) + b'", "ports": [ {"port": 80} ] }\n')
PY
}

# run KIND ARGS...: makes the input, then times the tool on it.
run() {
    local kind=$1
    shift
    make_input "$kind"
    local bytes
    bytes=$(stat -c %s "$dir/input.txt")
    cat "$dir/input.txt" >/dev/null
    /usr/bin/time -f "%e %M" -o "$dir/time.txt" "$tool" "$@" -o "$dir/out.dat" "$dir/input.txt" 2>"$dir/err.txt" ||
        { cat "$dir/err.txt" >&2; exit 1; }
    read -r seconds kib <"$dir/time.txt"
    python3 -c "import sys; b, s, k = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]); \
print('%-13s %-40s %6.0f MB in %6.2f s: %6.0f MB/s, peak resident %5.0f MB' % (sys.argv[4], sys.argv[5], b / 1e6, s, b / 1e6 / max(s, 0.01), k / 1024))" \
        "$bytes" "$seconds" "$kib" "$kind" "$*"
    rm -f "$dir/input.txt" "$dir/out.dat"
}

run values-line build --values
run csv-line build --column ip
run list-line masscan
run json-line masscan
run values-short build --values --merge
run csv-short build --column ip --name-column name --merge
run list-short masscan
run json-short masscan
