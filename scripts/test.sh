#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (audio tests play into a
# private PulseAudio null sink; widget tests run on Qt's offscreen platform).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

eval "$(bash "$root/scripts/pulse-null-sink.sh" start)"
trap 'bash "$root/scripts/pulse-null-sink.sh" stop "$XDG_RUNTIME_DIR"' EXIT

cd "$root/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" "$@"
