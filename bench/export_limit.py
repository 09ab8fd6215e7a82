#!/usr/bin/env python3
"""How close `lumivox --export` comes to the machine's limit.

The limit is the CPU time that `espeak-ng -w` and `lame -h` alone need for the same texts,
spread over the machine's cores: no export of them can end sooner. Three sets of English text
(4 x 20 KB, 16 x 5 KB, 1 x 80 KB, rate 0) are exported, each run followed at once by the
reference run on the same texts, three times each. For each pair it prints the share of the
limit (limit / wall time of the export) and the CPU time (user + system, of the whole process
tree) per second of audio of both; then the means per set, and the load before each set.
On a virtual machine whose host takes CPU time away ("steal"), the cores cannot give their
whole time: the share is also printed against the CPU time the machine did give while the
export ran (cores x wall time - stolen time).

Usage: export_limit.py [BUILD_DIR] [REPETITIONS]"""
import os, resource, shutil, subprocess, sys, tempfile, time

from bench_texts import english

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
reps = int(sys.argv[2]) if len(sys.argv) > 2 else 3
lumivox = os.path.join(build, "lumivox")
cores = len(os.sched_getaffinity(0))

SETS = [("4 x 20 KB", 4, 20 * 1024), ("16 x 5 KB", 16, 5 * 1024), ("1 x 80 KB", 1, 80 * 1024)]

def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

def duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                          "-of", "default=nw=1:nk=1", path], capture_output=True, text=True,
                         check=True)
    return float(out.stdout.strip())

def audio_seconds(folder):
    return sum(duration(os.path.join(folder, f)) for f in os.listdir(folder)
               if f.endswith(".mp3"))

def stolen():
    """Seconds the host took from all CPUs so far (the steal column of /proc/stat)."""
    with open("/proc/stat") as f:
        fields = f.readline().split()
    return int(fields[8]) / os.sysconf("SC_CLK_TCK")

def ours(inputs, out, work):
    """Wall time, CPU time (every descendant, reaped) and stolen time of one export."""
    env = dict(os.environ, TEMP=os.path.join(work, "temp"),
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    os.makedirs(env["TEMP"], exist_ok=True)
    cpu, start, steal = children_cpu(), time.monotonic(), stolen()
    r = subprocess.run([lumivox, "--export", *inputs, "--out", out, "--rate", "0",
                        "--volume", "100", "--voice", "-1"], env=env, capture_output=True)
    wall = time.monotonic() - start
    if r.returncode != 0:
        sys.exit("lumivox --export failed: " + r.stderr.decode())
    return wall, children_cpu() - cpu, stolen() - steal

def reference(inputs, out):
    """CPU time of espeak-ng -w and lame -h for every text, one after the other."""
    cpu = children_cpu()
    for path in inputs:
        base = os.path.join(out, os.path.splitext(os.path.basename(path))[0])
        subprocess.run(["espeak-ng", "-v", "en", "-s", "175", "-w", base + ".wav", "-f", path],
                       check=True)
        subprocess.run(["lame", "--quiet", "-h", base + ".wav", base + ".mp3"], check=True)
        os.remove(base + ".wav")
    return children_cpu() - cpu

def run_set(name, count, size, work):
    folder = os.path.join(work, name.replace(" ", ""))
    inputs = []
    os.makedirs(os.path.join(folder, "in"))
    for i in range(count):
        path = os.path.join(folder, "in", f"text{i + 1:02}.txt")
        with open(path, "w") as f:
            f.write(english(size, 1000 * count + i))
        inputs.append(path)
    print(f"{name}: load before {os.getloadavg()[0]:.2f}")
    shares, given_shares, ratios = [], [], []
    for rep in range(1, reps + 1):
        out_a = os.path.join(folder, f"ours{rep}")
        out_b = os.path.join(folder, f"ref{rep}")
        os.makedirs(out_a)
        os.makedirs(out_b)
        wall, cpu, steal = ours(inputs, out_a, os.path.join(folder, f"work{rep}"))
        ref_cpu = reference(inputs, out_b)
        audio_a, audio_b = audio_seconds(out_a), audio_seconds(out_b)
        share = (ref_cpu / cores) / wall
        given_share = ref_cpu / (cores * wall - steal)
        given_shares.append(given_share)
        per_a, per_b = cpu / audio_a, ref_cpu / audio_b
        shares.append(share)
        ratios.append(per_a / per_b)
        print(f"  run {rep}: export {wall:6.2f} s wall, limit {ref_cpu / cores:6.2f} s, "
              f"share {share:.3f} ({given_share:.3f} of the CPU given, {steal:.1f} s stolen); CPU per s of audio {per_a * 1000:.2f} ms against "
              f"{per_b * 1000:.2f} ms ({(per_a / per_b - 1) * 100:+.1f} %); "
              f"{audio_a:.0f} s of audio")
        sys.stdout.flush()
        shutil.rmtree(out_a)
        shutil.rmtree(out_b)
    print(f"  mean share {sum(shares) / len(shares):.3f} "
          f"({sum(given_shares) / len(given_shares):.3f} of the CPU given), mean CPU per s of audio "
          f"{(sum(ratios) / len(ratios) - 1) * 100:+.1f} % against the reference")
    sys.stdout.flush()

def main():
    work = tempfile.mkdtemp(prefix="lumivox-limit-")
    try:
        print(f"cores: {cores}, repetitions: {reps}")
        for name, count, size in SETS:
            run_set(name, count, size, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

main()
