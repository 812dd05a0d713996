#!/usr/bin/env bash
# Builds the trim fuzzer with clang and runs it: fuzz/run.sh SECONDS [EXTRA_SEED_FILE...]
# Extra seed files (real images) get an options byte in front and join the run's seeds only;
# the kept corpus (fuzz/corpus) is grown from synthetic seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DSNIPWELL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target trim_fuzzer make_trim_seeds
work=build-fuzz/work
rm -rf "$work" && mkdir -p "$work/seeds" "$work/corpus" "$work/artifacts"
build-fuzz/bin/make_trim_seeds "$work/seeds"
cp fuzz/corpus/* "$work/corpus/" 2>/dev/null || true
for image in "$@"; do
  for flags in 00 02 06 4a; do
    { printf "\\x$flags"; cat "$image"; } > "$work/seeds/$(basename "$image")-$flags"
  done
done
TMPDIR=${TMPDIR:-/dev/shm} build-fuzz/bin/trim_fuzzer "$work/corpus" "$work/seeds" \
  -max_total_time="$seconds" -max_len="${MAX_LEN:-1100000}" -artifact_prefix="$work/artifacts/" -print_final_stats=1
