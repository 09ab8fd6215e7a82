#!/usr/bin/env python3
"""A big plain text through `lumivox --export`: seconds to the first audio (the first encoded
MP3 part with data), the peak use of the temporary folder, the peak memory of the process tree
(the sum of the resident memory of lumivox and all its descendants, sampled), and the time from
SIGTERM to the program's exit. The texts (a varied paragraph set repeated to each size) are
made in TMPDIR (or /tmp) and deleted afterwards; the run is stopped a few seconds after the
first audio, never run through.

Usage: export_stream.py [BUILD_DIR] [SIZE_MB ...]   (sizes default to 300 and 1024)"""
import os, shutil, signal, subprocess, sys, tempfile, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
sizes = [int(s) for s in sys.argv[2:]] or [300, 1024]
lumivox = os.path.join(build, "lumivox")

PARAGRAPHS = [
    "The river light comes over the hills before anyone is awake, and the birds begin.",
    "Maria counted the boats in the harbour: seven, then eight, then none at all.",
    "Chapter notes were kept in a drawer that stuck in summer and rattled in winter.",
    "Why would a train leave early? Nobody at the station could say, or would.",
    "He wrote 1,204 letters in forty years; most of them were never sent.",
    "Rain again. The gutters sang all night and the cat refused to go out.",
]

def make(path, size):
    block = b""
    for i in range(400):
        words = PARAGRAPHS[i % len(PARAGRAPHS)].split()
        shift = i % len(words)
        block += (" ".join(words[shift:] + words[:shift]) + f" ({i})\n").encode()
        if i % 9 == 8:
            block += b"\n"
    with open(path, "wb") as f:
        written = 0
        while written < size:
            part = block[: size - written]
            f.write(part)
            written += len(part)

def tree(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return found

def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0

def folder_bytes(folder):
    total = 0
    for root, _, files in os.walk(folder):
        for name in files:
            try:
                total += os.path.getsize(os.path.join(root, name))
            except OSError:
                pass
    return total

def first_audio(folder):
    for root, _, files in os.walk(folder):
        for name in files:
            if name.endswith(".mp3"):
                try:
                    if os.path.getsize(os.path.join(root, name)) > 0:
                        return True
                except OSError:
                    pass
    return False

def measure(size_mb, work):
    text = os.path.join(work, f"big-{size_mb}.txt")
    make(text, size_mb * 1024 * 1024)
    temp = os.path.join(work, "temp")
    out = os.path.join(work, "out")
    os.makedirs(temp)
    os.makedirs(out)
    env = dict(os.environ, TEMP=temp, XDG_CONFIG_HOME=os.path.join(work, "config"))
    start = time.monotonic()
    p = subprocess.Popen([lumivox, "--export", text, "--out", out], env=env,
                         stderr=subprocess.DEVNULL)
    peak_temp, peak_rss, audio_at = 0, 0, None
    while p.poll() is None:
        peak_temp = max(peak_temp, folder_bytes(temp))
        peak_rss = max(peak_rss, sum(rss_kb(c) for c in tree(p.pid)))
        if audio_at is None and first_audio(temp):
            audio_at = time.monotonic()
        if audio_at and time.monotonic() - audio_at > 5:
            break
        if time.monotonic() - start > 600:
            break
        time.sleep(0.05)
    term_at = time.monotonic()
    p.send_signal(signal.SIGTERM)
    status = p.wait()
    stopped = time.monotonic() - term_at
    left = folder_bytes(temp)
    first = f"{audio_at - start:.1f} s" if audio_at else "none within 600 s"
    print(f"{size_mb} MB plain text")
    print(f"  first audio (encoded MP3 part) : {first}")
    print(f"  peak TEMP                      : {peak_temp / 1048576:8.1f} MB")
    print(f"  peak memory, process tree      : {peak_rss / 1024:8.1f} MB")
    print(f"  SIGTERM to exit                : {stopped:.2f} s (status {status}), "
          f"left in TEMP: {left} bytes")
    shutil.rmtree(work + "/temp")
    shutil.rmtree(work + "/out")
    os.remove(text)

def main():
    if not os.access(lumivox, os.X_OK):
        sys.exit(f"no {lumivox}: build first")
    work = tempfile.mkdtemp(prefix="lumivox-stream-bench-")
    try:
        for size in sizes:
            measure(size, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

main()
