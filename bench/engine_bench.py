#!/usr/bin/env python3
"""Export with a slow engine against a fast one: `lumivox --export` of one generated English
text with each voice named on the command line (by its --list-voices description).

For each voice prints the wall time, the CPU seconds of the speech processes (the export's
speech workers and the engine programs they run), of the encoders (lame) and of the program
itself, and the share of the machine's CPU limit they used together. CPU is sampled from /proc
every 0.2 s, so a process that lives less than that is not counted.
Usage: engine_bench.py BUILD_DIR SIZE_BYTES "VOICE DESCRIPTION" ["VOICE DESCRIPTION" ...]"""
import os, random, subprocess, sys, tempfile, time

build = os.path.abspath(sys.argv[1])
size = int(sys.argv[2])
voices = sys.argv[3:]
lumivox = os.path.join(build, "lumivox")
tick = os.sysconf("SC_CLK_TCK")

WORDS = ("the people who live by the river say that every morning the light comes over "
         "the hills before anyone is awake and the birds begin their songs while the old "
         "town slowly remembers what it was doing yesterday there is a bridge a market and "
         "a small school where children learn to read write count and draw maps of places "
         "they have never seen").split()

def english(size, seed=7):
    rnd = random.Random(seed)
    lines, total = [], 0
    while total < size:
        line = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(8, 16))).capitalize() + "."
        lines.append(line)
        total += len(line) + 1
    return "\n".join(lines)[:size]

def cpu_limit():
    try:
        quota, period = open("/sys/fs/cgroup/cpu.max").read().split()
        if quota != "max":
            return int(quota) / int(period)
    except OSError:
        pass
    return len(os.sched_getaffinity(0))

def descendants(root):
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            stat = open(f"/proc/{pid}/stat").read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append((int(pid), stat, fields))
    found, todo = [], [root]
    try:
        stat = open(f"/proc/{root}/stat").read()
        found.append((root, stat, stat[stat.rindex(")") + 2:].split()))
    except OSError:
        pass
    while todo:
        for pid, stat, fields in children.get(todo.pop(), []):
            found.append((pid, stat, fields))
            todo.append(pid)
    return found

def kind(pid, stat):
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    try:
        cmd = open(f"/proc/{pid}/cmdline", "rb").read()
    except OSError:
        cmd = b""
    if name == "lame":
        return "encoders"
    if b"--export-speech-worker" in cmd or name in ("festival", "espeak-ng", "piper"):
        return "speech"
    return "other"

def voice_index(description):
    out = subprocess.run([lumivox, "--list-voices"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        index, _, text = line.partition("\t")
        if text == description:
            return index
    sys.exit(f"no voice {description!r}")

def run(voice, text_path, out, env):
    cpu = {}  # pid -> (kind, seconds)
    start = time.monotonic()
    p = subprocess.Popen([lumivox, "--export", text_path, "--out", out, "--rate", "0",
                          "--volume", "100", "--voice", voice_index(voice)], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    while p.poll() is None:
        for pid, stat, fields in descendants(p.pid):
            seconds = (int(fields[11]) + int(fields[12])) / tick
            cpu[pid] = (cpu.get(pid, (kind(pid, stat), 0))[0], seconds)
        time.sleep(0.2)
    wall = time.monotonic() - start
    err = p.stderr.read().decode()
    if p.returncode != 0:
        sys.exit(f"export with {voice} failed: {err}")
    totals = {"speech": 0.0, "encoders": 0.0, "other": 0.0}
    for k, seconds in cpu.values():
        totals[k] += seconds
    return wall, totals

with tempfile.TemporaryDirectory() as temp:
    text_path = os.path.join(temp, "book.txt")
    with open(text_path, "w") as f:
        f.write(english(size))
    limit = cpu_limit()
    print(f"text: {size} bytes of generated English; CPU limit: {limit:g} cores")
    for voice in voices:
        out = tempfile.mkdtemp(dir=temp)
        env = dict(os.environ, TEMP=os.path.join(temp, "t"),
                   XDG_CONFIG_HOME=os.path.join(temp, "config"))
        os.makedirs(env["TEMP"], exist_ok=True)
        wall, cpu = run(voice, text_path, out, env)
        mp3 = os.path.join(out, "book.mp3")
        seconds = float(subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                                        "format=duration", "-of", "default=nw=1:nk=1", mp3],
                                       capture_output=True, text=True).stdout or 0)
        total = sum(cpu.values())
        print(f"{voice}: {seconds:.0f} s of speech in {wall:.1f} s wall; CPU s: speech "
              f"{cpu['speech']:.1f}, encoders {cpu['encoders']:.1f}, program {cpu['other']:.1f}; "
              f"{100 * total / (wall * limit):.0f}% of the machine's limit")
