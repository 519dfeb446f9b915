#!/usr/bin/env bash
# Sets everything up, builds with warnings as errors, runs every test, then
# builds again with clang and runs every test again, then with the address and
# undefined-behaviour sanitizers and runs every test again, then runs each
# fuzz target for a fixed number of inputs and a short soak of the sanitized
# viewer. Between the first two builds it runs the internet-scale benchmark
# at 1,000,000 hosts, and builds the Debian package and runs it unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

bash scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZINTROVA_WERROR=ON -DZINTROVA_TESTS=ON -DZINTROVA_BENCH=ON
ctest --test-dir build/release -j "$(nproc)" --output-on-failure
# The internet-scale benchmark at 1,000,000 hosts (bench/scale.sh runs it at
# 100,000,000): figures to read, never a pass or fail.
build/release/bench/bench_scale
# The package unpacked into a root of its own, every program run from there;
# lintian, man --warnings, desktop-file-validate and the completion on it.
deb=$(bash scripts/package.sh)
bash tests/package_test.sh "$deb" build/release/viewer/zintrova build/package

# The other compiler: what one leaves unspecified (an order of evaluation,
# a warning) the other shows.
CC=clang CXX=clang++ bash scripts/build.sh clang -DCMAKE_BUILD_TYPE=Release -DZINTROVA_WERROR=ON -DZINTROVA_TESTS=ON -DZINTROVA_BENCH=OFF
ctest --test-dir build/clang -j "$(nproc)" --output-on-failure

bash scripts/build.sh sanitize -DCMAKE_BUILD_TYPE=Debug -DZINTROVA_WERROR=ON -DZINTROVA_SANITIZE=ON -DZINTROVA_TESTS=ON -DZINTROVA_BENCH=OFF
ctest --test-dir build/sanitize -j "$(nproc)" --output-on-failure

bash scripts/fuzz.sh runs
bash scripts/soak.sh 3000 10000
