#!/usr/bin/env bash
# Builds the DAT reader's fuzzer with clang and runs it: fuzz/run-dat.sh SECONDS
# Seeds and kept corpus: fuzz/corpus-dat (small hand-written DATs and what runs added).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DSNIPWELL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target dat_fuzzer
work=build-fuzz/work-dat
rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
cp fuzz/corpus-dat/* "$work/corpus/"
TMPDIR=${TMPDIR:-/dev/shm} build-fuzz/bin/dat_fuzzer "$work/corpus" -max_total_time="$seconds" -max_len=8192 \
  -dict=fuzz/dat.dict -artifact_prefix="$work/artifacts/" -print_final_stats=1
