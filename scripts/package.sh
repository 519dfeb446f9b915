#!/usr/bin/env bash
# package.sh: builds the Debian package (a release build installed under /usr,
# stripped) into build/package/ and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
# Built again from the same source, the package is the same bytes: every
# date in it (the files' times, the manual pages' month) is the changelog's.
: "${SOURCE_DATE_EPOCH:=$(date -d "$(sed -n 's/^ -- .*>  //p' dist/changelog | head -1)" +%s)}"
export SOURCE_DATE_EPOCH
# Hardened as Debian builds its packages: checked buffer calls, the whole
# relocation table read-only before main.
bash scripts/build.sh package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DZINTROVA_WERROR=ON \
    -DZINTROVA_TESTS=OFF -DZINTROVA_BENCH=OFF -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 \
    "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro,-z,now" >&2
rm -f build/package/zintrova_*.deb
(cd build/package && cpack -G DEB >&2)
ls build/package/zintrova_*.deb
