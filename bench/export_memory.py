#!/usr/bin/env python3
"""Peak memory of `lumivox --export` for a 1 GB text, in two shapes: one long line, and many
short lines. The inputs are made here at run time (never kept). The run is stopped with SIGTERM
once the whole text has been copied and cut into chunks and speech has begun; the figures are
the peak resident memory (VmHWM) of the program and of its speech children.

Usage: export_memory.py [BUILD_DIR] [SIZE_MB]"""
import os, shutil, signal, subprocess, sys, tempfile, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
size = int(sys.argv[2] if len(sys.argv) > 2 else 1024) * 1024 * 1024
lumivox = os.path.join(build, "lumivox")

WORDS = b"the river light comes over the hills before anyone is awake and birds sing".split()

def make(path, line_words):
    block = []
    n = 0
    for i in range(200000):
        block.append(WORDS[i % len(WORDS)])
        n += 1
        if line_words and n % line_words == 0:
            block.append(b".\n")
    chunk = b" ".join(block)
    with open(path, "wb") as f:
        written = 0
        while written < size:
            part = chunk[: size - written]
            f.write(part)
            written += len(part)

def hwm_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0

def children(pid):
    # Speech children are started from worker threads: every thread's children count.
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found

def measure(name, path, work):
    temp = os.path.join(work, "temp-" + name)
    out = os.path.join(work, "out-" + name)
    os.makedirs(temp)
    os.makedirs(out)
    env = dict(os.environ, TEMP=temp, XDG_CONFIG_HOME=os.path.join(work, "config"))
    start = time.monotonic()
    p = subprocess.Popen([lumivox, "--export", path, "--out", out], env=env,
                         stderr=subprocess.PIPE)
    peak, child_peak, spoke_at = 0, 0, None
    while p.poll() is None:
        peak = max(peak, hwm_kb(p.pid))
        for c in children(p.pid):
            child_peak = max(child_peak, hwm_kb(c))
        wavs = [f for _, _, fs in os.walk(temp) for f in fs if f.endswith(".wav")]
        if wavs and spoke_at is None:
            spoke_at = time.monotonic()
        if spoke_at and time.monotonic() - spoke_at > 3:
            break
        time.sleep(0.05)
    cut_seconds = (spoke_at or time.monotonic()) - start
    p.send_signal(signal.SIGTERM)
    status = p.wait()
    left = os.listdir(temp)
    print(f"{name}: {size // (1024 * 1024)} MB, copied and cut in {cut_seconds:.1f} s")
    print(f"  peak memory of lumivox --export : {peak / 1024:7.1f} MB")
    print(f"  peak memory of a child process  : {child_peak / 1024:7.1f} MB")
    print(f"  exit status after SIGTERM       : {status}, left in TEMP: {left}")
    sys.stdout.flush()

def main():
    work = tempfile.mkdtemp(prefix="lumivox-membench-")
    try:
        for name, line_words in (("one-long-line", 0), ("short-lines", 4)):
            path = os.path.join(work, name + ".txt")
            make(path, line_words)
            measure(name, path, work)
            os.remove(path)
    finally:
        shutil.rmtree(work, ignore_errors=True)

main()
