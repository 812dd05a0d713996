#!/usr/bin/env bash
# Archive listing and archive-entry processing through snipwell-cli beside bsdtar(1), page
# cache warm. Prints the ratios ours / bsdtar (median of the runs) and checks the targets:
#   listing a ZIP and a 7z of 1,000 entries   within 1.2x of  bsdtar -tf ARCHIVE
#   a 64 MiB DS image from a ZIP, folder mode  within 1.3x of  bsdtar -xOf ARCHIVE ENTRY > FILE
#
# Usage: bench/archives/archive_bench.sh [path/to/snipwell-cli] [runs]
# Exit status 0 when every target is met, 1 otherwise, 2 on a set-up problem.
set -euo pipefail

cli=${1:-$(dirname "$0")/../../build/bin/snipwell-cli}
runs=${2:-9}
[[ -x $cli ]] || { echo "no snipwell-cli at $cli (build first, or pass its path)" >&2; exit 2; }
command -v bsdtar >/dev/null || { echo "bsdtar is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/snipwell-archive-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# 1,000 small ROM images in 10 folders (the listing reads only the directory, so their size
# does not matter), packed as ZIP (deflate) and 7z (LZMA, solid).
mkdir -p "$work/many"
for ((d = 0; d < 10; d++)); do
  mkdir "$work/many/Folder $d"
  for ((f = 0; f < 100; f++)); do
    head -c 2048 /dev/zero >"$work/many/Folder $d/$(printf '%04d - Game %d.nds' $((d * 100 + f)) "$f")"
  done
done
bsdtar --format zip -cf "$work/many.zip" -C "$work/many" .
bsdtar --format 7zip -cf "$work/many.7z" -C "$work/many" .

# One untrimmed 64 MiB DS image: a plain DS header declaring 40 MiB used at 0x80, used data that
# is pseudo-random (so it compresses as real game data hardly does), then 0xFF filler.
mkdir -p "$work/big"
python3 - "$work/big/Game.nds" <<'PY'
import random, struct, sys
used, total = 40 << 20, 64 << 20
rng = random.Random(7)
with open(sys.argv[1], "wb") as f:
    head = bytearray(4096)
    head[0:12] = b"SNIPWELLBNCH"
    head[0x80:0x84] = struct.pack("<I", used)
    f.write(head)
    for _ in range((used - 4096) // (1 << 20)):
        f.write(rng.randbytes(1 << 20))
    f.write(rng.randbytes((used - 4096) % (1 << 20)))
    f.write(b"\xff" * (total - used))
PY
bsdtar --format zip -cf "$work/big.zip" -C "$work/big" Game.nds
mkdir -p "$work/out-ours" "$work/out-base"

# Wall time of one run of "$@" in nanoseconds (output discarded).
time_ns() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $((end - start))
}

clear_outputs() { rm -f "$work/out-ours/"* "$work/out-base/"*; }
extract_base() { bsdtar -xOf "$work/big.zip" Game.nds >"$work/out-base/Game.nds"; }
list_ours() { "$cli" scan --archives "$1"; }
list_base() { bsdtar -tf "$1"; }
trim_ours() { "$cli" trim --archives --mode folder --output "$work/out-ours" "$work/big.zip"; }

status=0
# compare NAME TARGET OURS BASE [ARG]: runs both sides alternately (after an untimed warm-up
# of each), clearing the outputs before every run, and reports the median of the per-pair
# ratios with the median times beside it. The machine is shared: pairs see the same load.
compare() {
  local name=$1 target=$2 ours=$3 base=$4 arg=${5:-} i o b ratios=() oursTimes=() baseTimes=()
  clear_outputs && $ours $arg >/dev/null 2>&1 || true
  clear_outputs && $base $arg >/dev/null 2>&1 || true
  for ((i = 0; i < runs; i++)); do
    clear_outputs
    if ((i % 2 == 0)); then
      o=$(time_ns $ours $arg)
      clear_outputs
      b=$(time_ns $base $arg)
    else
      b=$(time_ns $base $arg)
      clear_outputs
      o=$(time_ns $ours $arg)
    fi
    oursTimes+=("$o")
    baseTimes+=("$b")
    ratios+=("$(awk -v a="$o" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
  done
  local mid=$(((runs + 1) / 2)) ratio oursMs baseMs
  ratio=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "${mid}p")
  oursMs=$(printf '%s\n' "${oursTimes[@]}" | sort -n | sed -n "${mid}p" | awk '{ printf "%.1f", $1 / 1e6 }')
  baseMs=$(printf '%s\n' "${baseTimes[@]}" | sort -n | sed -n "${mid}p" | awk '{ printf "%.1f", $1 / 1e6 }')
  printf '%-28s ours %8s ms  bsdtar %8s ms  ratio %.2f (target <= %s)\n' "$name" "$oursMs" "$baseMs" "$ratio" "$target"
  awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }' || status=1
}

# The results must agree before they are timed.
for kind in zip 7z; do
  listed=$("$cli" scan --archives "$work/many.$kind" 2>/dev/null | wc -l)
  [[ $listed -eq 1000 ]] || { echo "scan of many.$kind listed $listed entries, not 1000" >&2; exit 2; }
done
"$cli" trim --archives --mode folder --output "$work/out-ours" "$work/big.zip" >/dev/null 2>&1 || true
cmp -s <(head -c $((40 << 20)) "$work/big/Game.nds") "$work/out-ours/Game.nds" ||
  { echo "trim --archives did not write the trimmed image (is the archive step wired?)" >&2; exit 2; }

for kind in zip 7z; do
  compare "list 1,000 entries ($kind)" 1.2 list_ours list_base "$work/many.$kind"
done
compare "64 MiB image from a ZIP" 1.3 trim_ours extract_base
exit $status
