#!/usr/bin/env bash
# Builds snipwell-cli as a Release build of its own and runs the verify benchmark on it.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${SNIPWELL_BENCH_BUILD:-$repo/build-bench}"
# A separate tree, so that the benchmark never times a debug or sanitizer build by mistake
# and never disturbs the tree the tests use.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSNIPWELL_SANITIZE=OFF >/dev/null
cmake --build "$build" --target snipwell-cli >/dev/null
exec python3 "$repo/bench/verify/run_bench.py" --cli "$build/bin/snipwell-cli" "$@"
