#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (audio tests play into a
# private PulseAudio null sink; widget tests run on Qt's offscreen platform).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

# A sound server that fails to start stops the run here with its reason: every audio test
# would otherwise fail for the wrong one.
if ! pulse_env=$(bash "$root/scripts/pulse-null-sink.sh" start); then
  echo "test.sh: the private sound server could not be started (reason above)" >&2
  exit 1
fi
eval "$pulse_env"
trap 'bash "$root/scripts/pulse-null-sink.sh" stop "$XDG_RUNTIME_DIR"' EXIT

cd "$root/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" "$@"
