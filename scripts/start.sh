#!/usr/bin/env bash
# Installs what is needed, builds Korvane Brevon and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build build -j "$(nproc)"
exec build/app/korvane-brevon "$@"
