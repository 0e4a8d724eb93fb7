#!/usr/bin/env bash
# Installs what is needed, builds Korvane Brevon and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build build -j "$(nproc)"

program=build/app/korvane-brevon
if [ ! -x "$program" ]; then
  echo "start: the desktop program is not part of this build yet; only the libraries and their tests are." >&2
  exit 1
fi
exec "$program" "$@"
