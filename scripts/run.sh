#!/usr/bin/env bash
# Sets everything up, builds the Windows program and starts it under Wine.
# Without a display it runs on a virtual X server (set DISPLAY to see it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target olvastra
if [ -z "${DISPLAY:-}" ]; then
    echo "run: no DISPLAY; starting on a virtual X server. Connect a display (export DISPLAY=:0) to see the window." >&2
fi
source scripts/wine-session.sh
wine build/windows/src/app/Olvastra.exe
