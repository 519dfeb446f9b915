#!/usr/bin/env bash
# pictures.sh SHOT OUTDIR [MAPTOOL]: the README's pictures of the shipped
# data drawn by zintrova-shot (the program SHOT), written to OUTDIR:
# start.png, the start view; deep-links.png, a deep zoom with links;
# annotated.png, data/annotations.txt over the map, started at its label
# "Kite"; values.png, the office of data/capture.pcap coloured by the bytes
# each host sent and received (its map made by zintrova-map, MAPTOOL, by
# default the one beside SHOT in a build folder or an installed bin/). The
# pictures in docs/ are made by it, and a test checks they still are.
set -euo pipefail
shot=$(realpath "$1")
out=$(realpath "$2")
map_tool=${3:-}
if [ -z "$map_tool" ]; then
    for candidate in "$(dirname "$shot")/../map/zintrova-map" "$(dirname "$shot")/zintrova-map"; do
        if [ -x "$candidate" ]; then
            map_tool=$candidate
            break
        fi
    done
fi
[ -n "$map_tool" ] || { echo "pictures.sh: no zintrova-map beside $shot: name it third" >&2; exit 2; }
map_tool=$(realpath "$map_tool")
cd "$(dirname "$0")/../data"
"$shot" -o "$out/start.png"
"$shot" -o "$out/deep-links.png" --centre 119.154.1.56 --zoom 1800000 --links on
"$shot" -o "$out/annotated.png" --annotate annotations.txt --goto Kite
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$map_tool" pcap --values bytes -o "$work/capture.dat" capture.pcap 2> /dev/null
"$shot" -o "$out/values.png" --map "$work/capture.dat" --values "$work/capture.dat.values" --goto 192.168.1.0/24
