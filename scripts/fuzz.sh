#!/usr/bin/env bash
# fuzz.sh [runs [N] | seconds S [JOBS]]: builds the fuzz targets with clang
# into build/fuzz and runs each from its seed corpus in fuzz/corpus/.
#   runs       a fixed number of inputs per target, about a minute in all
#              (CI runs this); runs N gives every target N
#   seconds S  S seconds per target, in JOBS processes at once (default 1)
# New inputs gather in build/fuzz/corpus/TARGET; a fault is kept there as
# crash-*, leak-*, timeout-* or oom-* and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
CC=clang CXX=clang++ bash scripts/build.sh fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZINTROVA_FUZZ=ON \
    -DZINTROVA_TESTS=OFF -DZINTROVA_BENCH=OFF -DZINTROVA_WERROR=ON

# Inputs per target for about ten seconds each: the targets differ a
# hundredfold in speed.
declare -A fixed_runs=([map_load]=200000 [font_load]=10000 [text]=100000 [draw]=3000 [passes]=3000
                     [map_text]=100000 [list_text]=100000 [trace_text]=100000 [masscan_text]=100000 [pcap]=100000 [nmap]=100000 [script]=100000 [annotations]=100000)
mode=${1:-runs}
for target in map_load font_load text draw passes map_text list_text trace_text masscan_text pcap nmap script annotations; do
    case "$mode" in
    runs) limit=(-runs="${2:-${fixed_runs[$target]}}") ;;
    seconds) limit=(-max_total_time="${2:?seconds S}" -fork="${3:-1}") ;;
    *) echo "usage: fuzz.sh [runs [N] | seconds S [JOBS]]" >&2; exit 2 ;;
    esac
    work=build/fuzz/corpus/$target
    mkdir -p "$work"
    echo "fuzz: $target" >&2
    # libFuzzer reports on stderr; keep its summary and any fault.
    (cd "$work" && "../../fuzz/fuzz_$target" "${limit[@]}" -print_final_stats=1 . "../../../../fuzz/corpus/$target" 2>&1) |
        grep -E "^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added|==[0-9]+==|SUMMARY|.*ERROR|#[0-9]+: cov.*DONE)" >&2 || true
    for fault in crash leak timeout oom; do
        if compgen -G "$work/$fault-*" >/dev/null; then
            echo "fuzz: $target found a fault, kept in $work" >&2
            exit 1
        fi
    done
done
