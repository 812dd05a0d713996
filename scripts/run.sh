#!/usr/bin/env bash
# Installs what Snipwell needs, builds it and opens the window, passing the arguments on
# (one folder to scan, or one ROM image or archive to list).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
scripts/build.sh >&2
exec build/bin/snipwell "$@"
