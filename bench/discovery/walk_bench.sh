#!/usr/bin/env bash
# The folder walk through snipwell-cli beside find(1) on a generated tree of 100,000 entries in
# 1,000 folders, page cache warm. Prints the ratios ours / find (median of the runs).
#
# Usage: bench/discovery/walk_bench.sh [path/to/snipwell-cli] [runs]
# With WALK_TREE=folder the tree is kept there (and reused when it is already there).
set -euo pipefail

cli=${1:-$(dirname "$0")/../../build/bin/snipwell-cli}
runs=${2:-9}
[[ -x $cli ]] || { echo "no snipwell-cli at $cli (build first, or pass its path)" >&2; exit 2; }

if [[ -n ${WALK_TREE:-} ]]; then
  root=$WALK_TREE
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/snipwell-walk-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  root=$work/tree
fi

# 10 top folders with 99 subfolders each: 1,000 folders below the root, each holding 99 empty
# files, so 100,000 entries in all. A mixed collection: DS and GBA images (some with upper-case
# extensions), archives, saves, pictures and notes.
generate() {
  local kinds=(nds nds nds NDS gba gba GBA zip 7z sav sav txt png nfo)
  local names=() t s f name
  for ((f = 0; f < 99; f++)); do
    printf -v name '%04d - Game %d.%s' "$f" "$f" "${kinds[f % ${#kinds[@]}]}"
    names+=("$name")
  done
  for ((t = 0; t < 10; t++)); do
    mkdir -p "$root/top $t"
    (cd "$root/top $t" && touch -- "${names[@]}")
    for ((s = 0; s < 99; s++)); do
      mkdir "$root/top $t/sub$s"
      (cd "$root/top $t/sub$s" && touch -- "${names[@]}")
    done
  done
}

if [[ ! -d $root ]]; then
  echo "generating the tree in $root ..." >&2
  generate
fi
entries=$(find "$root" -mindepth 1 | wc -l)
folders=$(find "$root" -mindepth 1 -type d | wc -l)
echo "tree: $entries entries, $folders folders below the root" >&2

# Median wall time in nanoseconds of running "$@" runs times (output discarded).
median_ns() {
  local times=() i start end
  "$@" >/dev/null 2>&1 # warm the cache and the binary
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

check_same() {
  local ours theirs
  ours=$("$cli" scan --recursive "${@:2}" "$root" 2>/dev/null | sort | md5sum)
  theirs=$(eval "find \"\$root\" $1" | sort | md5sum)
  [[ $ours == "$theirs" ]] || { echo "listings differ for: find $1" >&2; exit 1; }
}
check_same "-iname '*.nds'" --masks '*.nds'
check_same "\\( -iname '*.nds' -o -iname '*.gba' \\)"

ours1=$(median_ns "$cli" scan --recursive --masks '*.nds' "$root")
find1=$(median_ns find "$root" -iname '*.nds')
ours2=$(median_ns "$cli" scan --recursive "$root")
find2=$(median_ns find "$root" '(' -iname '*.nds' -o -iname '*.gba' ')')

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f ms", a / 1e6 }'; }
echo "one mask  (*.nds):       snipwell $(ms "$ours1"), find $(ms "$find1"), ratio $(ratio "$ours1" "$find1") (goal <= 1.5)"
echo "two masks (*.nds;*.gba): snipwell $(ms "$ours2"), find $(ms "$find2"), ratio $(ratio "$ours2" "$find2") (goal <= 3)"
