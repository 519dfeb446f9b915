#!/usr/bin/env bash
# pictures.sh SHOT OUTDIR: two pictures of the shipped data drawn by
# zintrova-shot (the program SHOT), start.png, the start view, and
# deep-links.png, a deep zoom with links, written to OUTDIR. The README's
# pictures in docs/ are made by it, and a test checks they still are.
set -euo pipefail
shot=$(realpath "$1")
out=$(realpath "$2")
cd "$(dirname "$0")/../data"
"$shot" -o "$out/start.png"
"$shot" -o "$out/deep-links.png" --centre 119.154.1.56 --zoom 1800000 --links on
