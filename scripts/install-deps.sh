#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and benchmarking Snipwell needs.
# Safe to run again: apt-get skips what is already installed, and the non-free set-up below
# is written only when it is missing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: run as root or install sudo" >&2; exit 1
  fi
fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev libarchive-dev libarchive-tools libturbojpeg0-dev libcurl4-openssl-dev
  libxml2-dev zlib1g-dev libssl-dev
  fonts-wine fonts-liberation
  7zip
  xvfb time imagemagick
)
# The UnRAR library lives in Debian's non-free component; it is loaded at run time.
NON_FREE_PACKAGES=(libunrar5)

NON_FREE_SOURCES=/etc/apt/sources.list.d/snipwell-non-free.sources
NON_FREE_PIN=/etc/apt/preferences.d/snipwell-non-free

export DEBIAN_FRONTEND=noninteractive

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

has_candidate() {
  apt-cache policy "$1" 2>/dev/null | grep -q 'Candidate: [^(]'
}

# Enables Debian's non-free component for libunrar5 alone: a sources entry for non-free, made
# from this system's own Debian sources (same mirrors and suites), and a pin that keeps every
# other non-free package out of reach. Nothing is changed on a system that already offers
# libunrar5.
enable_non_free_for_unrar() {
  if [ -f "$NON_FREE_SOURCES" ] || has_candidate libunrar5; then
    return
  fi
  local entries=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    entries=$(sed -E 's/^Components:.*/Components: non-free/' /etc/apt/sources.list.d/debian.sources)
  elif [ -f /etc/apt/sources.list ]; then
    # One-line sources: "deb [options] URI SUITE COMPONENT..." becomes a deb822 entry.
    entries=$(awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                 printf "Types: deb\nURIs: %s\nSuites: %s\nComponents: non-free\n\n", $i, $(i + 1) }' \
                /etc/apt/sources.list)
  fi
  if [ -z "$entries" ]; then
    echo "install-deps: no Debian sources found to add non-free to; install libunrar5 by hand" >&2
    return
  fi
  echo "install-deps: enabling Debian's non-free component for libunrar5 only ($NON_FREE_SOURCES, $NON_FREE_PIN)"
  printf '# Added by Snipwell'"'"'s scripts/install-deps.sh for libunrar5 only (see %s).\n%s\n' \
    "$NON_FREE_PIN" "$entries" | $SUDO tee "$NON_FREE_SOURCES" >/dev/null
  $SUDO tee "$NON_FREE_PIN" >/dev/null <<'PIN'
# Added by Snipwell's scripts/install-deps.sh: of Debian's non-free component only libunrar5
# may be installed.
Package: libunrar5
Pin: release o=Debian,c=non-free
Pin-Priority: 500

Package: *
Pin: release o=Debian,c=non-free
Pin-Priority: -1
PIN
}

missing=()
for p in "${PACKAGES[@]}" "${NON_FREE_PACKAGES[@]}"; do
  is_installed "$p" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  if ! is_installed libunrar5; then
    enable_non_free_for_unrar
  fi
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi
