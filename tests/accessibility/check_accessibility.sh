#!/usr/bin/env bash
# Starts the window on a private X display with its own session bus and accessibility bus, and
# checks with pyatspi what a screen reader sees. Exit 77 (skipped) when the programs are missing.
#   check_accessibility.sh BUILD_DIR
set -uo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
for program in Xvfb dbus-daemon "$launcher"; do
  command -v "$program" >/dev/null 2>&1 || { echo "skipped: $program is missing"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is missing"; exit 77; }

work=$(mktemp -d /tmp/lumivox-a11y.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts connections (a
# socket file alone may exist before the server listens, which a loaded machine shows).
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 300); do [[ -s "$work/display" ]] && break; sleep 0.1; done
display=$(head -n1 "$work/display" 2>/dev/null)
[[ -n "$display" ]] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$display

# A private session bus; the accessibility bus launcher registers on it.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus" 4>"$work/bus.pid" \
  >/dev/null 2>&1 || { echo "the session bus did not start"; exit 1; }
pids+=("$(cat "$work/bus.pid")")
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
pids+=($!)
if [[ -x /usr/libexec/at-spi2-registryd ]]; then
  # Started by the accessibility bus on demand; waiting for it to come up once avoids a race.
  for _ in $(seq 1 50); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
      >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
  "$build/lumivox" >"$work/lumivox.log" 2>&1 &
pids+=($!)

/usr/bin/python3 "$here/list_controls.py" 40
status=$?
[[ $status -eq 0 ]] || {
  echo "--- window log"; tail -20 "$work/lumivox.log"
  echo "--- X server log"; tail -20 "$work/xvfb.log"
}
exit $status
