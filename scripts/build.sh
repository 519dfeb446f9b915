#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds into build/DIR
# (only the targets named in BUILD_TARGET, if set).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/$1
shift
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B "$dir" "${generator[@]}" "$@"
# BUILD_TARGET may name several targets, split at spaces.
# shellcheck disable=SC2086
cmake --build "$dir" -j "$(nproc)" ${BUILD_TARGET:+--target $BUILD_TARGET}
