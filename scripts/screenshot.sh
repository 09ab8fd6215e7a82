#!/usr/bin/env bash
# Makes docs/main-window.png: the main window on a virtual X display (Xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" >/dev/null
mkdir -p "$root/docs"
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb \
  "$root/build/lumivox_screenshot" "$root/docs/main-window.png"
