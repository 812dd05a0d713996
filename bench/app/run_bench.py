#!/usr/bin/env python3
"""The desktop window against the command line: the same run, the same scan, and the memory
of a window holding a large list and its log.

The window is the real main window, offscreen (bench/app/AppBench.cpp); the command line is
`snipwell-cli` with its log going to /dev/null. Ratios are ours (window) / baseline (CLI),
as medians over the repeats; absolute times are context only.

    python3 bench/app/run_bench.py --cli build-bench-app/bin/snipwell-cli \
        --driver build-bench-app/bin/snipwell_app_bench [--repeats N] [--keep]

Exit status 0 when every target is met, 1 otherwise.
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

RUN_IMAGES = 10_000
SCAN_ENTRIES = 100_000
SCAN_FOLDERS = 1_000
RUN_TARGET = 1.3
SCAN_TARGET = 1.5
MEMORY_TARGET_MIB = 200


def ds_image(length, used):
    """A DS image whose header declares `used` bytes, then 0xFF filler."""
    body = bytearray(b"\xff" * length)
    for i in range(0x200, used):
        body[i] = (i * 7 + 1) & 0xFF
    body[0:12] = b"SNIPWELLBNCH"
    body[0x12] = 0
    body[0x80:0x84] = struct.pack("<I", used)
    return bytes(body)


def gba_image(length, content):
    body = bytearray(b"\xff" * length)
    for i in range(content):
        body[i] = 0x10 + i % 0x40
    body[content - 1] = 0x5A
    return bytes(body)


def write_run_collection(folder):
    """10,000 small images: DS images of 16 KiB using 6-10 KiB, GBA images of 8 KiB."""
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    ds = [ds_image(16384, 6144 + 1024 * k) for k in range(5)]
    gba = [gba_image(8192, 3000 + 500 * k) for k in range(5)]
    for i in range(RUN_IMAGES):
        if i % 4 == 3:
            name, data = "g%05d.gba" % i, gba[i % 5]
        else:
            name, data = "d%05d.nds" % i, ds[i % 5]
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


def write_scan_tree(folder):
    """100,000 empty ROM files in 1,000 folders (the content does not matter to a scan)."""
    if os.path.exists(folder):
        return
    os.makedirs(folder)
    per_folder = SCAN_ENTRIES // SCAN_FOLDERS
    for f in range(SCAN_FOLDERS):
        sub = os.path.join(folder, "f%04d" % f)
        os.makedirs(sub)
        for i in range(per_folder):
            ext = "gba" if i % 5 == 0 else "nds"
            open(os.path.join(sub, "r%03d.%s" % (i, ext)), "wb").close()


def collection_state(folder):
    return sorted((name, os.path.getsize(os.path.join(folder, name))) for name in os.listdir(folder))


def run_driver(driver, mode, folder):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([driver, mode, folder], check=True, capture_output=True, text=True, env=env).stdout
    values = dict(line.split(" ", 1) for line in out.strip().splitlines())
    return {k: float(v) for k, v in values.items()}


def time_cli(args):
    start = time.perf_counter()
    with open(os.devnull, "w") as null:
        subprocess.run(args, check=True, stdout=null, stderr=null)
    return time.perf_counter() - start


def median_ratio(ours, base):
    return statistics.median(o / b for o, b in zip(ours, base))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=os.path.join(ROOT, "build-bench-app/bin/snipwell-cli"))
    parser.add_argument("--driver", default=os.path.join(ROOT, "build-bench-app/bin/snipwell_app_bench"))
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--scratch", default=os.path.join(ROOT, "bench/out/app"))
    parser.add_argument("--keep", action="store_true", help="keep the generated trees")
    args = parser.parse_args()

    os.makedirs(args.scratch, exist_ok=True)
    run_dir = os.path.join(args.scratch, "run")
    scan_dir = os.path.join(args.scratch, "scan")
    ok = True

    # --- A run over 10,000 small images ---
    # Both sides must leave the same files first.
    write_run_collection(run_dir)
    before = collection_state(run_dir)
    run_driver(args.driver, "run", run_dir)
    window_result = collection_state(run_dir)
    write_run_collection(run_dir)
    time_cli([args.cli, "trim", run_dir])
    cli_result = collection_state(run_dir)
    if window_result != cli_result or window_result == before:
        print("run: the window and the command line left different files", file=sys.stderr)
        return 1

    ours, base = [], []
    for _ in range(args.repeats):
        write_run_collection(run_dir)
        subprocess.run(["sync"], check=False)
        ours.append(run_driver(args.driver, "run", run_dir)["seconds"])
        write_run_collection(run_dir)
        subprocess.run(["sync"], check=False)
        base.append(time_cli([args.cli, "trim", run_dir]))
    ratio = median_ratio(ours, base)
    met = ratio <= RUN_TARGET
    ok = ok and met
    print("run of %d images   window %.2fs  cli %.2fs  ratio %.2f (target <= %.1f) %s"
          % (RUN_IMAGES, statistics.median(ours), statistics.median(base), ratio, RUN_TARGET,
             "met" if met else "MISSED"))

    # --- A scan of 100,000 entries ---
    write_scan_tree(scan_dir)
    time_cli([args.cli, "scan", "--recursive", scan_dir])  # warm the cache
    ours, base = [], []
    entries = 0
    for _ in range(args.repeats):
        result = run_driver(args.driver, "scan", scan_dir)
        entries = int(result["entries"])
        ours.append(result["seconds"])
        base.append(time_cli([args.cli, "scan", "--recursive", scan_dir]))
    if entries != SCAN_ENTRIES:
        print("scan: the window listed %d entries, not %d" % (entries, SCAN_ENTRIES), file=sys.stderr)
        return 1
    ratio = median_ratio(ours, base)
    met = ratio <= SCAN_TARGET
    ok = ok and met
    print("scan of %d entries window %.2fs  cli %.2fs  ratio %.2f (target <= %.1f) %s"
          % (SCAN_ENTRIES, statistics.median(ours), statistics.median(base), ratio, SCAN_TARGET,
             "met" if met else "MISSED"))

    # --- Memory: 100,000 entries and the log of a dry run over them ---
    result = run_driver(args.driver, "memory", scan_dir)
    peak_mib = result["peak_kib"] / 1024
    met = peak_mib <= MEMORY_TARGET_MIB
    ok = ok and met
    print("memory, %d entries and %d log lines  peak %.0f MiB (target <= %d MiB, ratio %.2f) %s"
          % (int(result["entries"]), int(result["log_lines"]), peak_mib, MEMORY_TARGET_MIB,
             peak_mib / MEMORY_TARGET_MIB, "met" if met else "MISSED"))

    if not args.keep:
        shutil.rmtree(args.scratch, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
