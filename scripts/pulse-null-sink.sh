#!/usr/bin/env bash
# Starts or stops a private PulseAudio server whose default sink is a null sink, so audio
# tests play real audio on a machine without a sound card.
#   source <(bash scripts/pulse-null-sink.sh start)   # prints the variables to export
#   bash scripts/pulse-null-sink.sh stop "$XDG_RUNTIME_DIR"
set -euo pipefail

case "${1:-}" in
start)
  runtime=$(mktemp -d /tmp/lumivox-pulse.XXXXXX)
  chmod 700 "$runtime"
  export XDG_RUNTIME_DIR=$runtime
  export PULSE_SERVER=unix:$runtime/pulse.sock
  # On failure the reason goes to stderr and the exit status is not 0: callers stop there.
  fail() {
    echo "PulseAudio did not start: $1" >&2
    [[ -s "$runtime/pulse.log" ]] && tail -n 5 "$runtime/pulse.log" >&2
    rm -rf "$runtime"
    exit 1
  }
  command -v pulseaudio >/dev/null || fail "the pulseaudio program is not installed"
  pulseaudio --daemonize=yes --exit-idle-time=-1 -n --use-pid-file=yes \
    --load="module-null-sink sink_name=nullsink" \
    --load="module-native-protocol-unix socket=$runtime/pulse.sock auth-anonymous=1" \
    >"$runtime/pulse.log" 2>&1 || fail "the server ended at once"
  for _ in $(seq 1 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || fail "it did not answer within 5 seconds"
  pactl set-default-sink nullsink >/dev/null
  # A silent stream keeps the sink running, which avoids a stall of the first real stream.
  nohup pacat --volume=0 </dev/zero >/dev/null 2>&1 &
  echo "$!" >"$runtime/pacat.pid"
  echo "export XDG_RUNTIME_DIR=$runtime"
  echo "export PULSE_SERVER=$PULSE_SERVER"
  ;;
stop)
  runtime=${2:-${XDG_RUNTIME_DIR:-}}
  [[ -n "$runtime" && -d "$runtime" ]] || exit 0
  [[ -f "$runtime/pacat.pid" ]] && kill "$(cat "$runtime/pacat.pid")" 2>/dev/null || true
  XDG_RUNTIME_DIR=$runtime PULSE_SERVER=unix:$runtime/pulse.sock pulseaudio --kill 2>/dev/null || true
  rm -rf "$runtime"
  ;;
*)
  echo "usage: $0 start|stop [RUNTIME_DIR]" >&2
  exit 2
  ;;
esac
