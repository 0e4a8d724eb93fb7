#!/usr/bin/env bash
# Installs what is needed, builds Korvane Brevon and starts it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'TEXT'
start: no display (neither DISPLAY nor WAYLAND_DISPLAY is set). Korvane Brevon is a desktop
program; without a desktop, run it on a virtual display:
  Xvfb :99 -screen 0 1280x1024x24 &
  DISPLAY=:99 bash scripts/start.sh
TEXT
  exit 1
fi

bash scripts/install-deps.sh
source scripts/configure.sh
configure_preset default build
cmake --build build -j "$(nproc)"
exec build/app/korvane-brevon "$@"
