#!/usr/bin/env python3
"""Times `snipwell-cli verify` over trimmed images against `sha1sum` of the same images untrimmed."""

# The collection: DS and GBA images of 2 GiB in all at full size, each kept twice: untrimmed
# (pseudo-random data, then 0xFF or 0x00 filler up to a cartridge size) and trimmed (the data
# alone). A Logiqx DAT lists the untrimmed images. Ours checks the trimmed copies against the
# DAT: it reads the data for the CRC32, works out the padded CRC, and reads the data once more
# for the SHA-1, which it finishes with padding made in memory. The baseline is what a checker
# reads for an untrimmed collection: `sha1sum` of every untrimmed image. Both sides run with a
# warm page cache (every file read once before each timed run), alternating which goes first;
# the ratio is the median of the per-repeat ratios ours / baseline. Target: <= 1.1.
# For context only, `openssl dgst -sha1` of the untrimmed images is timed too: the same SHA-1
# code ours uses, without the CRC pass; it shows how much of the margin is sha1sum's slower hash.

import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
import zlib

MIB = 1 << 20
TARGET = 1.1

# (name, full size in MiB, share of it that is data, filler): 2048 MiB in all.
IMAGES = [
    ("Alpha (Europe).nds", 512, 0.62, 0xFF),
    ("Bravo (USA).nds", 512, 0.35, 0xFF),
    ("Charlie (Japan).nds", 256, 0.81, 0xFF),
    ("Delta (Europe).nds", 256, 0.47, 0xFF),
    ("Echo (USA).nds", 128, 0.55, 0xFF),
    ("Foxtrot (Europe).nds", 128, 0.93, 0xFF),
    ("Golf (Japan).nds", 64, 0.30, 0xFF),
    ("Hotel (USA).nds", 32, 0.71, 0xFF),
    ("India (Europe).nds", 16, 0.66, 0xFF),
    ("Juliett (USA).gba", 32, 0.58, 0xFF),
    ("Kilo (Europe).gba", 32, 0.44, 0x00),
    ("Lima (Japan).gba", 16, 0.77, 0xFF),
    ("Mike (USA).gba", 16, 0.39, 0xFF),
    ("November (Europe).gba", 16, 0.85, 0x00),
    ("Oscar (USA).gba", 8, 0.52, 0xFF),
    ("Papa (Japan).gba", 8, 0.61, 0xFF),
    ("Quebec (Europe).gba", 8, 0.33, 0xFF),
    ("Romeo (USA).gba", 4, 0.90, 0x00),
    ("Sierra (Europe).gba", 4, 0.48, 0xFF),
]


def make_collection(root, seed):
    """Writes untrimmed/, trimmed/ and set.dat under root; returns the DAT's SHA-1 by name."""
    untrimmed, trimmed = os.path.join(root, "untrimmed"), os.path.join(root, "trimmed")
    os.makedirs(untrimmed)
    os.makedirs(trimmed)
    rng = random.Random(seed)
    lines = ['<?xml version="1.0"?>', "<datafile>", "\t<header><name>Benchmark set</name></header>"]
    sha1s = {}
    for name, mib, share, filler in IMAGES:
        size = mib * MIB
        # Data ends on an odd byte count, never on the filler.
        data_length = int(size * share) - rng.randrange(1, 4096)
        crc, sha1 = 0, hashlib.sha1()
        with open(os.path.join(untrimmed, name), "wb") as full, open(os.path.join(trimmed, name), "wb") as cut:
            left = data_length
            while left > 0:
                block = bytearray(rng.randbytes(min(left, MIB)))
                if left <= MIB and block[-1] == filler:
                    block[-1] ^= 0x5A
                full.write(block)
                cut.write(block)
                crc, _ = zlib.crc32(block, crc), sha1.update(block)
                left -= len(block)
            pad = bytes([filler]) * MIB
            left = size - data_length
            while left > 0:
                piece = pad[:min(left, MIB)]
                full.write(piece)
                crc, _ = zlib.crc32(piece, crc), sha1.update(piece)
                left -= len(piece)
        sha1s[name] = sha1.hexdigest()
        lines.append('\t<game name="%s"><rom name="%s" size="%d" crc="%08x" sha1="%s"/></game>'
                     % (name[:-4], name, size, crc, sha1s[name]))
    lines.append("</datafile>")
    with open(os.path.join(root, "set.dat"), "w") as dat:
        dat.write("\n".join(lines) + "\n")
    return sha1s


def warm(folder):
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb", buffering=0) as f:
            while f.read(8 * MIB):
                pass


def timed(command):
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True, help="the snipwell-cli to time")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "out",
                                                      "verify"))
    parser.add_argument("--seed", type=int, default=14)
    parser.add_argument("--keep", action="store_true", help="keep the collection afterwards")
    args = parser.parse_args()

    root = os.path.abspath(args.out)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    try:
        print("writing the collection (%d images, %d MiB once restored) in %s ..."
              % (len(IMAGES), sum(i[1] for i in IMAGES), root), flush=True)
        sha1s = make_collection(root, args.seed)
        untrimmed, trimmed = os.path.join(root, "untrimmed"), os.path.join(root, "trimmed")
        data_mib = sum(os.path.getsize(os.path.join(trimmed, n)) for n in os.listdir(trimmed)) / MIB
        names = sorted(os.listdir(untrimmed))
        ours = [args.cli, "verify", "--dat", os.path.join(root, "set.dat"), trimmed]
        baseline = ["sha1sum"] + [os.path.join(untrimmed, n) for n in names]
        context = (["openssl", "dgst", "-sha1"] + [os.path.join(untrimmed, n) for n in names]
                   if shutil.which("openssl") else ["true"])

        # Both sides give the answer first: every trimmed image a lossless trim of its entry,
        # every untrimmed image the DAT's SHA-1.
        warm(untrimmed)
        warm(trimmed)
        _, check = timed(ours)
        restored = [line for line in check.stdout.splitlines() if "(a lossless trim)" in line]
        if check.returncode != 0 or len(restored) != len(IMAGES):
            sys.exit("verify did not match every image (exit %d):\n%s%s" % (check.returncode, check.stdout,
                                                                             check.stderr))
        _, check = timed(baseline)
        sums = {os.path.basename(line.split("  ", 1)[1]): line.split()[0] for line in check.stdout.splitlines()}
        if sums != sha1s:
            sys.exit("sha1sum disagrees with the DAT")

        rows = []
        for repeat in range(args.repeats):
            times = {}
            commands = {"ours": ours, "baseline": baseline, "context": context}
            for side in (("ours", "baseline", "context") if repeat % 2 == 0 else ("context", "baseline", "ours")):
                warm(untrimmed)
                warm(trimmed)
                times[side], _ = timed(commands[side])
            rows.append((times["ours"], times["baseline"], times["context"]))
            print("  repeat %d: ours %.2f s, sha1sum %.2f s, ratio %.2f (openssl dgst -sha1 %.2f s)"
                  % (repeat + 1, times["ours"], times["baseline"], times["ours"] / times["baseline"],
                     times["context"]), flush=True)

        ratio = statistics.median(o / b for o, b, _ in rows)
        best = min(r[0] for r in rows) / min(r[1] for r in rows)
        print()
        print("snipwell-cli: %s" % args.cli)
        print("collection: %d images, %d MiB once restored, %.0f MiB trimmed; %d repeats, warm cache"
              % (len(IMAGES), sum(i[1] for i in IMAGES), data_mib, args.repeats))
        print("%-34s %9s %9s %7s %7s %7s" % ("scenario", "ours", "baseline", "ratio", "best", "target"))
        print("%-34s %8.2fs %8.2fs %7.2f %7.2f %6.1fx" % (
            "verify trimmed vs sha1sum untrimmed", statistics.median(r[0] for r in rows),
            statistics.median(r[1] for r in rows), ratio, best, TARGET))
        print("%-34s %8.2fs %8.2fs %7.2f %7s %7s" % (
            "  context: vs openssl dgst -sha1", statistics.median(r[0] for r in rows),
            statistics.median(r[2] for r in rows), statistics.median(o / c for o, _, c in rows), "", "-"))
        print()
        print("ratio: median of the per-repeat ratios ours / baseline; best: fastest ours / fastest baseline.")
        if ratio > TARGET:
            print("missed: verify %.2fx > %.1fx" % (ratio, TARGET))
            return 1
        print("all targets met")
        return 0
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
