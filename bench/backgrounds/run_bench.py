#!/usr/bin/env python3
"""Times the picture wizard's stretch of a 4000 x 3000 JPEG to 577 x 432 (decode, stretch,
encode at quality 100, write) against ImageMagick's `convert -sample 577x432! -quality 100`
on the same file, which does the same work: a full decode, a nearest-neighbour resize without
smoothing, an encode at quality 100."""

# Both sides read the same file from a warm page cache; the order of the sides rotates from
# repeat to repeat and the figure to watch is the median of the per-repeat ratios. Both outputs
# are checked once to be 577 x 432 JPEG pictures, so that a fast but wrong run cannot pass.

import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

TARGET_RATIO = 1.2
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CONVERT = "/usr/bin/convert"  # the real ImageMagick, not a stand-in on the PATH


def jpeg_size(path):
    """Width and height from a JPEG's start-of-frame marker."""
    with open(path, "rb") as f:
        data = f.read()
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            sys.exit("run_bench: %s is no JPEG" % path)
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2 : i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[i + 5 : i + 9])
            return width, height
        i += 2 + length
    sys.exit("run_bench: %s has no frame header" % path)


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "bin", "stretch_picture"))
    parser.add_argument("--repeats", type=int, default=15)
    args = parser.parse_args()
    if not os.path.exists(CONVERT):
        sys.exit("run_bench: ImageMagick is not installed (scripts/install-deps.sh installs it)")
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "photo.jpg")
        # A photo-like picture: smooth colour fields with noise, so decoding costs what a photo costs.
        subprocess.run([CONVERT, "-size", "4000x3000", "gradient:#3050a0-#f0c040", "-attenuate", "0.4",
                        "+noise", "Gaussian", "-quality", "92", source], check=True)
        ours, theirs = os.path.join(work, "ours.jpg"), os.path.join(work, "theirs.jpg")
        sides = {
            "ours": [args.tool, source, ours],
            "convert": [CONVERT, source, "-sample", "577x432!", "-quality", "100", theirs],
        }
        for argv in sides.values():
            timed(argv)
        for path in (ours, theirs):
            if jpeg_size(path) != (577, 432):
                sys.exit("run_bench: %s is %s, not 577 x 432" % (path, jpeg_size(path)))
        ratios, times = [], {"ours": [], "convert": []}
        for repeat in range(args.repeats):
            order = list(sides) if repeat % 2 == 0 else list(reversed(sides))
            taken = {side: timed(sides[side]) for side in order}
            for side in sides:
                times[side].append(taken[side])
            ratios.append(taken["ours"] / taken["convert"])
        ratio = statistics.median(ratios)
        print("stretch 4000x3000 -> 577x432: ours %.1f ms, convert %.1f ms (medians); ratio %.2f (target <= %.1f)"
              % (1000 * statistics.median(times["ours"]), 1000 * statistics.median(times["convert"]), ratio,
                 TARGET_RATIO))
        return 0 if ratio <= TARGET_RATIO else 1


if __name__ == "__main__":
    sys.exit(main())
