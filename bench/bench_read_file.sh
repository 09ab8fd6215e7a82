#!/usr/bin/env bash
# Peak memory of `lumivox --read-file` on 1 GB texts of three shapes (long lines of words, one
# single line, short 19-character lines), goal: under 300 MB whatever the shape. The texts are
# generated in a private folder and removed afterwards. Speaking 1 GB takes days, so each run is
# measured while it works: after the encoding pass over the whole file and SECONDS of speech
# into a WAV file, the process's peak resident size (VmHWM) is read and the run is stopped.
#   bash bench/bench_read_file.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

make_text() { # name, unit of text repeated to 1 GiB
    python3 - "$work/$1" "$2" <<'EOF'
import sys
path, unit = sys.argv[1], sys.argv[2].encode().decode('unicode_escape').encode()
block = unit * (4 * 1024 * 1024 // len(unit) + 1)
with open(path, 'wb') as f:
    left = 1 << 30
    while left > 0:
        f.write(block[:left])
        left -= min(left, len(block))
EOF
}

measure() { # name
    "$build/lumivox" --read-file "$work/$1" --wav "$work/out.wav" &
    local pid=$!
    sleep "$seconds"
    local peak rss
    peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    printf '%-28s peak %4d MiB, resident now %4d MiB, WAV so far %5d MiB (goal: peak < 300 MiB)\n' \
        "$1" $((peak / 1024)) $((rss / 1024)) $(($(stat -c %s "$work/out.wav") / 1048576))
    rm -f "$work/$1" "$work/out.wav"
}

make_text words.txt 'The keeper climbed the steps and watched the sea change colour. '
measure words.txt
make_text one-line.txt 'wordswithoutanyspace'
measure one-line.txt
make_text short-lines.txt 'eighteen chars ok.\n'
measure short-lines.txt
