#!/usr/bin/env python3
"""Times `snipwell-cli trim` against the least work that gives the same files, and its peak memory."""

# Every scenario runs both sides on a freshly written collection (the trimmer changes files
# in place), with the page cache warmed the same way and dirty pages flushed before the
# clock starts. Absolute times on a shared two-core machine mean little; the ratio
# ours / baseline of runs taken side by side is the figure to watch. Each repeat alternates
# which side goes first, and the reported ratio is the median of the per-repeat ratios.
#
# Baselines (what a careful shell user would do, with the decision made in-process for free):
#   overwrite  read the size field (or walk back the GBA filler), then `truncate -s` the file
#   backup     `mv` the file to NAME.bak, then copy the kept bytes back to NAME
#   folder     copy the kept bytes into the output folder
# Copies use `dd bs=1M iflag=count_bytes` (or `head -c` with --copy-with head).

import argparse
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

# No __pycache__ beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_collection as collection  # noqa: E402

MIB = 1 << 20
# Memory allowance above the largest kept image, and the time targets (ours / baseline).
MEMORY_ALLOWANCE_KIB = 64 * 1024
TARGETS = {"overwrite": 1.5, "backup": 1.3, "folder": 1.3}
WIFI_FILLER_SUMS = (0, 136 * 0xFF)

SCENARIOS = {
    # name: (mode, what one measurement covers, which images)
    "overwrite-file": ("overwrite", "each image in its own run", "all"),
    "overwrite-collection": ("overwrite", "the whole collection in one run", "all"),
    "backup-collection": ("backup", "the whole collection in one run", "all"),
    "folder-collection": ("folder", "the whole collection in one run", "all"),
    "folder-largest": ("folder", "the largest image alone", "largest"),
    "backup-largest": ("backup", "the largest image alone", "largest"),
}


# ---- the baseline: least work for the same result ----

def kept_length(path):
    """The length a correct trim leaves, found by reading as little as possible."""
    size = os.path.getsize(path)
    with open(path, "rb", buffering=0) as f:
        if path.lower().endswith(".gba"):
            f.seek(size - 3)
            tail = f.read(3)
            if tail not in (b"\xff" * 3, b"\x00" * 3):
                return size
            filler = tail[:1]
            end = size
            while end > 0:
                start = max(0, end - MIB)
                f.seek(start)
                chunk = f.read(end - start).rstrip(filler)
                if chunk:
                    return start + len(chunk)
                end = start
            return 0
        f.seek(0x80)
        used = int.from_bytes(f.read(4), "little")
        if size < used + 136:
            return size
        f.seek(used)
        wifi = sum(f.read(136)) not in WIFI_FILLER_SUMS
        return used + 136 if wifi else used


def run_quiet(argv, stdout=subprocess.DEVNULL):
    subprocess.run(argv, stdout=stdout, stderr=subprocess.PIPE, check=True)


def copy_kept(source, target, length, tool):
    if tool == "head":
        with open(target, "wb") as out:
            run_quiet(["head", "-c", str(length), source], stdout=out)
    else:
        run_quiet(["dd", "if=" + source, "of=" + target, "bs=1M", "count=%d" % length, "iflag=count_bytes",
                   "status=none"])


def baseline(mode, files, output, tool):
    for path in files:
        kept = kept_length(path)
        if mode == "overwrite":
            # One command per file, as a shell loop would run it; a no-op for images already trimmed.
            run_quiet(["truncate", "-s", str(kept), path])
        elif kept < os.path.getsize(path):
            if mode == "backup":
                run_quiet(["mv", "-n", path, path + ".bak"])
                copy_kept(path + ".bak", path, kept, tool)
            else:
                copy_kept(path, os.path.join(output, os.path.basename(path)), kept, tool)


# ---- our side ----

# Extra options for every run of ours (--ours-arg), e.g. to time an optional check.
OURS_EXTRA = []


def ours_argv(cli, mode, files, output):
    options = ["--output", output] if mode == "folder" else ["--mode", mode]
    return [cli, "trim", *options, *OURS_EXTRA, *files]


def ours(cli, mode, files, output):
    result = subprocess.run(ours_argv(cli, mode, files, output), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit("snipwell-cli failed (%d): %s" % (result.returncode, result.stderr.decode(errors="replace")))


def ours_peak_kib(cli, mode, files, output):
    """Runs ours once under /usr/bin/time -v; returns its maximum resident set size in KiB."""
    result = subprocess.run(["/usr/bin/time", "-v", *ours_argv(cli, mode, files, output)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit("snipwell-cli failed (%d): %s" % (result.returncode, result.stderr.decode(errors="replace")))
    match = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(match.group(1)), result.stdout.decode(errors="replace")


# ---- the collection and the files a run leaves ----

class Bench:
    def __init__(self, args):
        self.args = args
        self.source = os.path.join(args.work, "collection")
        self.output = os.path.join(args.work, "output")
        self.entries = collection.plan(args.preset, args.seed)
        self.largest = max((e for e in self.entries if e["kept"] < e["size"]), key=lambda e: e["kept"])

    def names(self, which):
        if which == "largest":
            return [self.largest["name"]]
        return [e["name"] for e in self.entries]

    def paths(self, names):
        return [os.path.join(self.source, n) for n in names]

    def restore(self, names):
        """Writes the images again, empties the output folder, flushes, and warms the page cache."""
        for name in os.listdir(self.source) if os.path.isdir(self.source) else []:
            if name.endswith(".bak"):
                os.unlink(os.path.join(self.source, name))
        shutil.rmtree(self.output, ignore_errors=True)
        os.makedirs(self.output)
        collection.generate(self.source, self.args.preset, self.args.seed, self.args.dense, only=set(names))
        os.sync()
        for path in self.paths(names):
            with open(path, "rb", buffering=0) as f:
                while f.read(4 * MIB):
                    pass

    def snapshot(self, mode, names):
        """Length and digest of every file the run may have written, keyed by its role."""
        found = {}
        for name in names:
            candidates = {"overwrite": [("image", os.path.join(self.source, name))],
                          "backup": [("image", os.path.join(self.source, name)),
                                     ("backup", os.path.join(self.source, name + ".bak"))],
                          "folder": [("output", os.path.join(self.output, name)),
                                     ("image", os.path.join(self.source, name))]}[mode]
            for role, path in candidates:
                if os.path.exists(path):
                    digest = hashlib.sha1()
                    with open(path, "rb", buffering=0) as f:
                        while chunk := f.read(4 * MIB):
                            digest.update(chunk)
                    found[(name, role)] = (os.path.getsize(path), digest.hexdigest())
        return found

    def expected_lengths(self, mode, names):
        lengths = {}
        for e in (e for e in self.entries if e["name"] in names):
            trimmed = e["kept"] < e["size"]
            if mode == "overwrite":
                lengths[(e["name"], "image")] = e["kept"]
            elif mode == "backup":
                lengths[(e["name"], "image")] = e["kept"]
                if trimmed:
                    lengths[(e["name"], "backup")] = e["size"]
            else:
                lengths[(e["name"], "image")] = e["size"]
                if trimmed:
                    lengths[(e["name"], "output")] = e["kept"]
        return lengths


def check(bench, mode, names, cli, tool):
    """Both sides must leave the same files, of the lengths the collection was built for."""
    bench.restore(names)
    peak, log = ours_peak_kib(cli, mode, bench.paths(names), bench.output)
    ours_files = bench.snapshot(mode, names)
    bench.restore(names)
    baseline(mode, bench.paths(names), bench.output, tool)
    base_files = bench.snapshot(mode, names)
    expected = bench.expected_lengths(mode, names)
    problems = []
    if {k: v[0] for k, v in ours_files.items()} != expected:
        problems.append("ours left %s, expected %s" % (sorted(ours_files.items()), sorted(expected.items())))
    if ours_files != base_files:
        differing = sorted(k for k in set(ours_files) | set(base_files) if ours_files.get(k) != base_files.get(k))
        problems.append("ours and baseline differ on %s" % differing)
    if problems:
        sys.exit("%s check failed:\n  %s\nlog:\n%s" % (mode, "\n  ".join(problems), log))
    largest_kept = max(e["kept"] for e in bench.entries if e["name"] in names)
    return peak, largest_kept


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def measure(bench, mode, names, cli, tool, repeats):
    """Per repeat: (ours seconds, baseline seconds), the sides alternating which goes first."""
    files = bench.paths(names)
    sides = {"ours": lambda: ours(cli, mode, files, bench.output),
             "baseline": lambda: baseline(mode, files, bench.output, tool)}
    pairs = []
    for r in range(repeats):
        got = {}
        for side in (("ours", "baseline") if r % 2 == 0 else ("baseline", "ours")):
            bench.restore(names)
            got[side] = timed(sides[side])
        pairs.append((got["ours"], got["baseline"]))
    return pairs


def summary(pairs):
    ratios = [o / b for o, b in pairs]
    return {"ours": statistics.median(o for o, _ in pairs), "baseline": statistics.median(b for _, b in pairs),
            "ratio": statistics.median(ratios), "best_ratio": min(o for o, _ in pairs) / min(b for _, b in pairs)}


def format_time(seconds):
    return "%8.1f ms" % (seconds * 1000) if seconds < 10 else "%8.2f s " % seconds


def main():
    repo = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", default=os.path.join(repo, "build", "bin", "snipwell-cli"))
    parser.add_argument("--work", default=os.path.join(repo, "bench", "out", "trim"),
                        help="scratch folder for the collection and the outputs (emptied)")
    parser.add_argument("--preset", choices=sorted(collection.PRESETS), default="full")
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--dense", action="store_true", help="real bytes everywhere instead of sparse images")
    parser.add_argument("--repeats", type=int, default=5)
    # A run on one image lasts a few milliseconds, mostly process start-up, which scheduling
    # noise easily doubles: it takes more repeats to settle.
    parser.add_argument("--file-repeats", type=int, default=15, help="repeats of overwrite-file")
    parser.add_argument("--copy-with", choices=("dd", "head"), default="dd", help="the baseline's copy command")
    parser.add_argument("--scenario", action="append", choices=sorted(SCENARIOS),
                        help="run only these (repeatable); default all")
    parser.add_argument("--ours-arg", action="append", default=[], metavar="ARG",
                        help="pass ARG to every snipwell-cli trim (repeatable)")
    parser.add_argument("--keep", action="store_true", help="leave the scratch folder behind")
    parser.add_argument("--json", help="also write the figures to this file")
    parser.add_argument("--verbose", action="store_true", help="show every image of overwrite-file")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    OURS_EXTRA.extend(args.ours_arg)
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit("no snipwell-cli at %s: build it first (Release), or pass --cli" % cli)
    cache = os.path.join(os.path.dirname(os.path.dirname(cli)), "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            text = f.read()
        build_type = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", text, re.M)
        if (build_type and build_type.group(1) != "Release") or re.search(r"^SNIPWELL_SANITIZE:\w+=ON", text, re.M):
            print("warning: %s is not a plain Release build; figures will not be representative" % cli,
                  file=sys.stderr)

    bench = Bench(args)
    apparent = sum(e["size"] for e in bench.entries)
    kept = sum(e["kept"] for e in bench.entries)
    # Worst case on disk: the images (all real bytes when dense) plus one full set of copies.
    needed = (apparent if args.dense else 64 * MIB) + kept + 512 * MIB
    os.makedirs(args.work, exist_ok=True)
    free = shutil.disk_usage(args.work).free
    if free < needed + 2048 * MIB:
        sys.exit("not enough free space in %s: need about %d MiB, %d MiB free" % (args.work, needed // MIB, free // MIB))

    chosen = args.scenario or list(SCENARIOS)
    print("snipwell-cli: %s%s" % (cli, "".join(" " + a for a in OURS_EXTRA)))
    print("collection: %s, %d images, %.0f MiB apparent, %.0f MiB kept, %s; largest kept %.1f MiB; %d repeats "
          "(%d per image); copies with %s" % (args.preset, len(bench.entries), apparent / MIB, kept / MIB,
                                             "dense" if args.dense else "sparse", bench.largest["kept"] / MIB,
                                             args.repeats, args.file_repeats, args.copy_with))
    print()
    header = "%-21s %11s %11s %7s %7s %7s   %10s %10s" % ("scenario", "ours", "baseline", "ratio", "best",
                                                        "target", "peak RSS", "mem target")
    print(header)
    print("-" * len(header))
    results = {}
    missed = []
    try:
        for scenario in chosen:
            mode, _, which = SCENARIOS[scenario]
            names = bench.names(which)
            target = TARGETS[mode]
            if scenario == "overwrite-file":
                rows, peaks = [], []
                for name in names:
                    peak, largest_kept = check(bench, mode, [name], cli, args.copy_with)
                    peaks.append((peak, largest_kept))
                    rows.append((name, summary(measure(bench, mode, [name], cli, args.copy_with, args.file_repeats))))
                # Each image against its own allowance; shown: the highest peak and the strictest target.
                peak_kib = max(p for p, _ in peaks)
                memory_target = min(k for _, k in peaks) // 1024 + MEMORY_ALLOWANCE_KIB
                memory_ok = all(p <= k // 1024 + MEMORY_ALLOWANCE_KIB for p, k in peaks)
                worst_name, worst = max(rows, key=lambda row: row[1]["ratio"])
                s = {"ours": statistics.median(r["ours"] for _, r in rows),
                     "baseline": statistics.median(r["baseline"] for _, r in rows),
                     "ratio": statistics.median(r["ratio"] for _, r in rows),
                     "best_ratio": statistics.median(r["best_ratio"] for _, r in rows),
                     "worst_ratio": worst["ratio"], "worst_image": worst_name,
                     "per_image": {n: r for n, r in rows},
                     "within_target": sum(1 for _, r in rows if r["ratio"] <= target), "images": len(rows)}
                time_ok = s["within_target"] == len(rows)
            else:
                peak_kib, largest_kept = check(bench, mode, names, cli, args.copy_with)
                memory_target = largest_kept // 1024 + MEMORY_ALLOWANCE_KIB
                s = summary(measure(bench, mode, names, cli, args.copy_with, args.repeats))
                time_ok = s["ratio"] <= target
                memory_ok = peak_kib <= memory_target
            s.update(peak_kib=peak_kib, memory_target_kib=memory_target, target=target)
            results[scenario] = s
            if not time_ok:
                missed.append("%s: time ratio %.2f > %.2f" % (scenario, s["ratio"] if "worst_ratio" not in s
                                                                else s["worst_ratio"], target))
            if not memory_ok:
                missed.append("%s: peak %d KiB > %d KiB" % (scenario, peak_kib, memory_target))
            print("%-21s %11s %11s %7.2f %7.2f %6.1fx%s %7.1f MiB %6.1f MiB%s" % (
                scenario, format_time(s["ours"]), format_time(s["baseline"]), s["ratio"], s["best_ratio"], target,
                " " if time_ok else "!", peak_kib / 1024, memory_target / 1024, "" if memory_ok else " !"))
            if scenario == "overwrite-file":
                print("%21s %d of %d images within %.1fx; worst %.2f (%s)" % (
                    "", s["within_target"], s["images"], target, s["worst_ratio"], s["worst_image"]))
                if args.verbose:
                    for name, r in rows:
                        print("%21s %s %s %7.2f %7.2f  %s" % ("", format_time(r["ours"]), format_time(r["baseline"]),
                                                            r["ratio"], r["best_ratio"], name))
            sys.stdout.flush()
    finally:
        if not args.keep:
            shutil.rmtree(args.work, ignore_errors=True)
    print()
    print("ratio: median of the per-repeat ratios ours / baseline; best: fastest ours / fastest baseline.")
    print("overwrite-file: times and ratios are medians over the images; the target holds for every image.")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    if missed:
        print("missed: " + "; ".join(missed))
        return 1
    print("all targets met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
