#!/usr/bin/env python3
"""Export speed: `lumivox --export` against the pipeline a Linux user runs today,
`espeak-ng -f IN.txt --stdout | lame -h - OUT.mp3`, file after file, same voice and rate.

Prints seconds of speech made per second of wall time for both, their ratio, and the peak
disk use of the temporary folder during the export. Usage: export_bench.py [BUILD_DIR]"""
import os, shutil, subprocess, sys, tempfile, threading, time

from bench_texts import english

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
lumivox = os.path.join(build, "lumivox")

def duration(mp3):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                          "-of", "default=nw=1:nk=1", mp3], capture_output=True, text=True)
    return float(out.stdout.strip())

def folder_bytes(path):
    total = 0
    for root, _, files in os.walk(path):
        for f in files:
            try:
                total += os.lstat(os.path.join(root, f)).st_size
            except OSError:
                pass
    return total

def ours(inputs, out, temp):
    env = dict(os.environ, TEMP=temp, XDG_CONFIG_HOME=os.path.join(temp, "..", "config"))
    peak = [0]
    done = threading.Event()
    def watch():
        while not done.is_set():
            peak[0] = max(peak[0], folder_bytes(temp))
            time.sleep(0.02)
    t = threading.Thread(target=watch)
    t.start()
    start = time.monotonic()
    r = subprocess.run([lumivox, "--export", *inputs, "--out", out, "--rate", "0",
                        "--volume", "100", "--voice", "-1"], env=env, capture_output=True)
    wall = time.monotonic() - start
    done.set()
    t.join()
    if r.returncode != 0:
        sys.exit("lumivox --export failed: " + r.stderr.decode())
    return wall, peak[0]

def pipeline(inputs, out):
    start = time.monotonic()
    for path in inputs:
        mp3 = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".mp3")
        subprocess.run(f"espeak-ng -v en -s 175 -f '{path}' --stdout | lame --quiet -h - '{mp3}'",
                       shell=True, check=True)
    return time.monotonic() - start

def case(name, texts, work):
    ins = os.path.join(work, name, "in")
    os.makedirs(ins)
    inputs = []
    for i, text in enumerate(texts):
        p = os.path.join(ins, f"text{i + 1}.txt")
        with open(p, "w") as f:
            f.write(text)
        inputs.append(p)
    out_a, out_b = os.path.join(work, name, "ours"), os.path.join(work, name, "pipe")
    temp = os.path.join(work, name, "temp")
    for d in (out_a, out_b, temp):
        os.makedirs(d)
    wall_b = pipeline(inputs, out_b)
    wall_a, peak = ours(inputs, out_a, temp)
    speech_a = sum(duration(os.path.join(out_a, f)) for f in os.listdir(out_a))
    speech_b = sum(duration(os.path.join(out_b, f)) for f in os.listdir(out_b))
    rate_a, rate_b = speech_a / wall_a, speech_b / wall_b
    print(f"{name}: {len(texts)} file(s), {sum(map(len, texts)) // 1024} KB of text")
    print(f"  pipeline       : {speech_b:8.1f} s of speech in {wall_b:6.1f} s = {rate_b:6.1f} s/s")
    print(f"  lumivox export : {speech_a:8.1f} s of speech in {wall_a:6.1f} s = {rate_a:6.1f} s/s")
    print(f"  ratio          : {rate_a / rate_b:.2f}x")
    print(f"  peak temporary folder use: {peak / 1e6:.1f} MB")
    sys.stdout.flush()

def main():
    work = tempfile.mkdtemp(prefix="lumivox-bench-")
    try:
        print(f"cores: {os.cpu_count()}, load before: {os.getloadavg()[0]:.2f}")
        case("batch", [english(25 * 1024, i) for i in range(8)], work)
        case("long", [english(200 * 1024, 99)], work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

main()
