#!/usr/bin/env python3
"""Audiobook formats: the same plain text exported as MP3, M4B and Opus with the same voice and
rate. Prints, per format, the wall time of the whole export, the file's size, its length in
seconds (ffprobe) and the bit rate that makes, and the peak disk use of the temporary folder.

Usage: format_bench.py [BUILD_DIR] [MEGABYTES] (default: build, 1 MB; the issue's figure is
20 MB, which takes hours of speech on a small machine)."""
import os, random, shutil, subprocess, sys, tempfile, threading, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
lumivox = os.path.join(build, "lumivox")

WORDS = ("the people who live by the river say that every morning the light comes over "
         "the hills before anyone is awake and the birds begin their songs while the old "
         "town slowly remembers what it was doing yesterday there is a bridge a market and "
         "a small school where children learn to read write count and draw maps of places "
         "they have never seen").split()

def english(size, seed=7):
    rnd = random.Random(seed)
    paragraphs, total, n = [], 0, 0
    while total < size:
        n += 1
        if n % 200 == 1:
            paragraphs.append("Chapter %d" % (n // 200 + 1))
        sentences = [" ".join(rnd.choice(WORDS) for _ in range(rnd.randint(8, 16))).capitalize()
                     + "." for _ in range(rnd.randint(2, 5))]
        paragraphs.append(" ".join(sentences))
        total += len(paragraphs[-1]) + 2
    return "\n\n".join(paragraphs)

def folder_bytes(path):
    total = 0
    for root, _, files in os.walk(path):
        for f in files:
            try:
                total += os.lstat(os.path.join(root, f)).st_size
            except OSError:
                pass
    return total

def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                          "-of", "default=nw=1:nk=1", path], capture_output=True, text=True)
    return float(out.stdout.strip())

def export(source, out, temp, fmt):
    env = dict(os.environ, TEMP=temp, XDG_CONFIG_HOME=os.path.join(temp, "..", "config"))
    peak, done = [0], threading.Event()
    def watch():
        while not done.is_set():
            peak[0] = max(peak[0], folder_bytes(temp))
            time.sleep(0.2)
    t = threading.Thread(target=watch)
    t.start()
    start = time.monotonic()
    r = subprocess.run([lumivox, "--export", source, "--out", out, "--rate", "0", "--volume",
                        "100", "--voice", "-1", "--format", fmt], env=env, capture_output=True)
    wall = time.monotonic() - start
    done.set()
    t.join()
    if r.returncode != 0:
        sys.exit("lumivox --export --format %s failed: %s" % (fmt, r.stderr.decode()))
    return wall, peak[0]

def main():
    work = tempfile.mkdtemp(prefix="lumivox-formats-")
    try:
        source = os.path.join(work, "book.txt")
        with open(source, "w") as f:
            f.write(english(int(megabytes * 1024 * 1024)))
        print("text: %.2f MB, %d CPUs usable" % (os.path.getsize(source) / 1048576,
                                                 len(os.sched_getaffinity(0))))
        print("%-5s %10s %12s %12s %9s %12s" % ("", "wall s", "size bytes", "length s",
                                                 "kbit/s", "TEMP peak MB"))
        for fmt in ("mp3", "m4b", "opus"):
            out = os.path.join(work, "out-" + fmt)
            temp = os.path.join(work, "temp-" + fmt)
            os.makedirs(out)
            os.makedirs(temp)
            wall, peak = export(source, out, temp, fmt)
            made = os.path.join(out, "book." + fmt)
            size = os.path.getsize(made)
            length = probe(made)
            print("%-5s %10.1f %12d %12.1f %9.1f %12.1f" % (fmt, wall, size, length,
                                                           size * 8 / length / 1000,
                                                           peak / 1048576))
            sys.stdout.flush()
            os.remove(made)
    finally:
        shutil.rmtree(work, ignore_errors=True)

main()
