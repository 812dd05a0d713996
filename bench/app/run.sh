#!/usr/bin/env bash
# Builds the window's benchmark driver and the command line (Release, build-bench-app/), then
# runs bench/app/run_bench.py with the arguments given.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench-app -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSNIPWELL_BENCH=ON >/dev/null
cmake --build build-bench-app --target snipwell-cli snipwell_app_bench
exec python3 bench/app/run_bench.py --cli build-bench-app/bin/snipwell-cli \
  --driver build-bench-app/bin/snipwell_app_bench "$@"
