#!/usr/bin/env bash
# Builds the picture fuzzer with clang and runs it: fuzz/run-pictures.sh SECONDS
# Seeds are small pictures from our own encoder; the kept corpus is fuzz/corpus-pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DSNIPWELL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target picture_fuzzer make_picture_seeds
work=build-fuzz/work-pictures
rm -rf "$work" && mkdir -p "$work/seeds" "$work/corpus" "$work/artifacts"
build-fuzz/bin/make_picture_seeds "$work/seeds"
cp fuzz/corpus-pictures/* "$work/corpus/" 2>/dev/null || true
build-fuzz/bin/picture_fuzzer "$work/corpus" "$work/seeds" -max_total_time="$seconds" -max_len=65536 \
  -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" -print_final_stats=1
