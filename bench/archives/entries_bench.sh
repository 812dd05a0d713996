#!/usr/bin/env bash
# Archive runs over many entries, and the memory of a zero-filled entry, through snipwell-cli
# beside bsdtar(1), page cache warm. Prints the ratios ours / bsdtar (median of the runs) and
# checks the targets:
#   trim a ZIP and a 7z of 10,000 small images into a folder  within 1.5x of  bsdtar -xf ARCHIVE -C DIR
#   peak memory for a 1 GiB entry of zeros                     at most the kept image + 100 MiB
#
# Usage: bench/archives/entries_bench.sh [path/to/snipwell-cli] [runs]
# Exit status 0 when every target is met, 1 otherwise, 2 on a set-up problem.
set -euo pipefail

cli=${1:-$(dirname "$0")/../../build/bin/snipwell-cli}
runs=${2:-5}
entries=10000
[[ -x $cli ]] || { echo "no snipwell-cli at $cli (build first, or pass its path)" >&2; exit 2; }
command -v bsdtar >/dev/null || { echo "bsdtar is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/snipwell-entries-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# 10,000 small untrimmed images in 20 folders: three in four are DS images of 8, 16 or 32 KiB
# whose header declares 25-90 % used (pseudo-random data, then 0xFF filler), one in four GBA
# images of 4-16 KiB ending in 0xFF filler. Packed as ZIP (deflate) and 7z (LZMA, solid).
python3 - "$work/many" "$entries" <<'PY'
import os, random, struct, sys
out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(11)
for i in range(count):
    folder = os.path.join(out, "Set %02d" % (i // 500))
    os.makedirs(folder, exist_ok=True)
    if i % 4 == 3:
        size = rng.choice([4096, 8192, 16384])
        content = rng.randrange(size // 4, size * 3 // 4)
        data = bytearray(rng.randbytes(content)) + b"\xff" * (size - content)
        data[content - 1] = 0x5A
        name = "%05d - Game %d.gba" % (i, i)
    else:
        size = rng.choice([8192, 16384, 32768])
        used = rng.randrange(size // 4, size * 9 // 10) & ~3
        data = bytearray(used) + b"\xff" * (size - used)
        data[0x200:used] = rng.randbytes(used - 0x200)
        data[0:12] = b"SNIPWELLBNCH"
        data[0x80:0x84] = struct.pack("<I", used)
        name = "%05d - Game %d.nds" % (i, i)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
PY
bsdtar --format zip -cf "$work/many.zip" -C "$work/many" .
bsdtar --format 7zip -cf "$work/many.7z" -C "$work/many" .

# One DS image of 1 GiB: a header declaring 16 MiB used, pseudo-random data up to there, zeros
# after it (a sparse file; the ZIP holds it in about 1 MiB).
kept=$((16 << 20))
mkdir -p "$work/bomb"
python3 - "$work/bomb/Bomb.nds" "$kept" <<'PY'
import random, struct, sys
used = int(sys.argv[2])
rng = random.Random(5)
with open(sys.argv[1], "wb") as f:
    head = bytearray(4096)
    head[0:12] = b"SNIPWELLBOMB"
    head[0x80:0x84] = struct.pack("<I", used)
    f.write(head)
    f.write(rng.randbytes(used - 4096))
PY
truncate -s 1G "$work/bomb/Bomb.nds"
bsdtar --format zip -cf "$work/bomb.zip" -C "$work/bomb" Bomb.nds
rm "$work/bomb/Bomb.nds"
mkdir -p "$work/out-ours" "$work/out-base"

# Wall time of one run of "$@" in nanoseconds (output discarded).
time_ns() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $((end - start))
}

clear_outputs() { rm -rf "$work/out-ours" "$work/out-base" && mkdir "$work/out-ours" "$work/out-base"; }
trim_ours() { "$cli" trim --archives --output "$work/out-ours" "$1"; }
extract_base() { bsdtar -xf "$1" -C "$work/out-base"; }

status=0
# compare NAME TARGET OURS BASE ARG: runs both sides alternately (after an untimed warm-up of
# each), clearing the outputs before every run, and reports the median of the per-pair ratios
# with the median times beside it. The machine is shared: pairs see the same load.
compare() {
  local name=$1 target=$2 ours=$3 base=$4 arg=$5 i o b ratios=() oursTimes=() baseTimes=()
  clear_outputs && $ours "$arg" >/dev/null 2>&1 || true
  clear_outputs && $base "$arg" >/dev/null 2>&1 || true
  for ((i = 0; i < runs; i++)); do
    clear_outputs
    sync
    if ((i % 2 == 0)); then
      o=$(time_ns $ours "$arg")
      b=$(time_ns $base "$arg")
    else
      b=$(time_ns $base "$arg")
      o=$(time_ns $ours "$arg")
    fi
    oursTimes+=("$o")
    baseTimes+=("$b")
    ratios+=("$(awk -v a="$o" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
  done
  local mid=$(((runs + 1) / 2)) ratio oursMs baseMs
  ratio=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "${mid}p")
  oursMs=$(printf '%s\n' "${oursTimes[@]}" | sort -n | sed -n "${mid}p" | awk '{ printf "%.1f", $1 / 1e6 }')
  baseMs=$(printf '%s\n' "${baseTimes[@]}" | sort -n | sed -n "${mid}p" | awk '{ printf "%.1f", $1 / 1e6 }')
  printf '%-34s ours %8s ms  bsdtar %8s ms  ratio %.2f (target <= %s)\n' "$name" "$oursMs" "$baseMs" "$ratio" "$target"
  awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }' || status=1
}

# The results must agree before they are timed: every entry trimmed, each output the start of
# the image bsdtar extracts (so the run read the right entry, and cut it).
for kind in zip 7z; do
  clear_outputs
  trim_ours "$work/many.$kind" >"$work/log.$kind" 2>&1 || { echo "trim of many.$kind failed" >&2; exit 2; }
  extract_base "$work/many.$kind"
  written=$(find "$work/out-ours" -type f | wc -l)
  [[ $written -eq $entries ]] || { echo "trim of many.$kind wrote $written images, not $entries" >&2; exit 2; }
  python3 - "$work/out-ours" "$work/out-base" <<'PY' || { echo "the outputs of many.$kind do not match" >&2; exit 2; }
import os, sys
ours, base = sys.argv[1], sys.argv[2]
for folder, _, files in os.walk(base):
    for name in files:
        whole = open(os.path.join(folder, name), "rb").read()
        cut = open(os.path.join(ours, name), "rb").read()
        if not (0 < len(cut) < len(whole) and whole.startswith(cut)):
            sys.exit(1)
PY
done

for kind in zip 7z; do
  compare "trim 10,000 entries ($kind)" 1.5 trim_ours extract_base "$work/many.$kind"
done

# Peak memory of the zero-filled entry, measured on a run that must write the kept image.
clear_outputs
/usr/bin/time -v "$cli" trim --archives --output "$work/out-ours" "$work/bomb.zip" >/dev/null 2>"$work/time.txt" ||
  { echo "trim of bomb.zip failed:" >&2; tail -5 "$work/time.txt" >&2; exit 2; }
[[ $(stat -c %s "$work/out-ours/Bomb.nds") -eq $kept ]] || { echo "bomb.zip was not trimmed to 16 MiB" >&2; exit 2; }
peakKb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
limitKb=$(((kept >> 10) + (100 << 10)))
printf '%-34s peak %6d MiB  (target <= kept image %d MiB + 100 MiB)\n' "1 GiB zero-filled entry (ZIP)" \
  $((peakKb >> 10)) $((kept >> 20))
((peakKb <= limitKb)) || status=1
exit $status
