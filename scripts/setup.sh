#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, as root
# directly or else through sudo. Asks the package server only when something
# is missing.
set -euo pipefail

# FreeType and DejaVu only feed the font tool; the viewer needs neither. The
# X server, window manager, xdotool and ImageMagick drive the real-screen test;
# clang and its runtime build the fuzz targets and the second test build;
# libpcap and expat are the readers of captures and of nmap's XML.
# Xlib answers where the pointer is, for the screen back end. zlib compresses
# the captures' PNGs (libpng reads them in the tests, and writes the font sheet).
# help2man makes the manual pages; dpkg-dev (with file) works out the Debian
# package's dependencies; lintian, man-db, desktop-file-utils and
# bash-completion check the package, its pages, menu entry and completion.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev libpng-dev zlib1g-dev libsdl2-dev libx11-dev libfreetype-dev fonts-dejavu-core
          xvfb openbox xdotool imagemagick clang libclang-rt-14-dev libpcap-dev libexpat1-dev
          help2man dpkg-dev file lintian man-db desktop-file-utils bash-completion)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "setup: need root or sudo to install: ${missing[*]}" >&2
    exit 1
fi
echo "setup: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
