#!/usr/bin/env bash
# Installs what Snipwell needs, builds it and starts it with the arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
scripts/build.sh >&2
exec build/bin/snipwell-cli "$@"
