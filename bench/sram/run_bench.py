#!/usr/bin/env python3
"""Times `snipwell-cli trim --sram-patch` in folder mode on a 32 MiB GBA image against one `cp`."""

# Every side reads the same image from a warm page cache; dirty pages are flushed and the
# output folder emptied before each clock starts. Absolute times on a shared two-core machine
# mean little; the figures to watch are medians of per-repeat ratios to `cp`, with the order of
# the sides rotating from repeat to repeat. Sides:
#   patched   trim --sram-patch --output DIR    the run the target is set for
#   plain     trim --output DIR                 the same run without patching
#   in-place  trim --sram-patch --only-patch    overwrite mode on a fresh copy: the run neither
#                                               copies nor trims, so this is the patcher alone
#   cp        cp IMAGE DIR                      one copy of the image
# The patched run's output is checked once (the log line and the patched bytes) so that a fast
# but wrong run cannot pass.

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_image  # noqa: E402

TARGET_RATIO = 2.0
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def empty(folder):
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 20):
            pass


def run_quiet(argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)


def check(cli, image, output):
    empty(output)
    argv = [cli, "trim", "--sram-patch", "--output", output, image]
    log = subprocess.run(argv, check=True, capture_output=True, text=True).stdout
    if make_image.EXPECTED_LOG not in log.splitlines():
        sys.exit("run_bench: the run did not log %r:\n%s" % (make_image.EXPECTED_LOG, log))
    with open(image, "rb") as f:
        source = f.read()
    with open(os.path.join(output, os.path.basename(image)), "rb") as f:
        patched = f.read()
    kept = len(source) - make_image.FILLER_LENGTH
    changed = sum(1 for a, b in zip(source[:kept], patched) if a != b)
    if len(patched) != kept or changed == 0:
        sys.exit("run_bench: the output is not the trimmed, patched image (%d bytes, %d changed)" % (len(patched), changed))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "bin", "snipwell-cli"))
    parser.add_argument("--repeats", type=int, default=15)
    args = parser.parse_args()
    if not os.access(args.cli, os.X_OK):
        sys.exit("run_bench: build snipwell-cli first (scripts/build.sh), or pass --cli")

    with tempfile.TemporaryDirectory(prefix="snipwell-sram-bench-") as work:
        image = os.path.join(work, "bench.gba")
        output = os.path.join(work, "out")
        scratch = os.path.join(work, "scratch")
        os.mkdir(output)
        os.mkdir(scratch)
        with open(image, "wb") as f:
            f.write(make_image.image_bytes(make_image.DEFAULT_SEED))
        warm(image)
        check(args.cli, image, output)
        in_place = os.path.join(scratch, "bench.gba")

        def prepare_in_place():
            shutil.copyfile(image, in_place)
            warm(in_place)

        sides = {
            "patched": (None, [args.cli, "trim", "--sram-patch", "--output", output, image]),
            "plain": (None, [args.cli, "trim", "--output", output, image]),
            "in-place": (prepare_in_place, [args.cli, "trim", "--sram-patch", "--only-patch", in_place]),
            "cp": (None, ["cp", image, output]),
        }
        times = {name: [] for name in sides}
        ratios = {name: [] for name in sides}
        for repeat in range(args.repeats):
            names = list(sides)
            names = names[repeat % len(names):] + names[:repeat % len(names)]
            taken = {}
            for name in names:
                prepare, argv = sides[name]
                empty(output)
                if prepare:
                    prepare()
                os.sync()
                start = time.perf_counter()
                run_quiet(argv)
                taken[name] = time.perf_counter() - start
            for name, seconds in taken.items():
                times[name].append(seconds)
                ratios[name].append(seconds / taken["cp"])

    print("image: 32 MiB GBA, flash V125/V126 signatures in its last MiB (median of %d repeats)" % args.repeats)
    labels = {
        "patched": "trim --sram-patch, folder mode",
        "plain": "trim, folder mode (no patching)",
        "in-place": "trim --sram-patch --only-patch, in place",
        "cp": "cp (one copy of the image)",
    }
    for name, label in labels.items():
        print("%-42s %7.1f ms   ratio to cp %5.2f" % (label, 1000 * statistics.median(times[name]),
                                                     statistics.median(ratios[name])))
    ratio = statistics.median(ratios["patched"])
    print("target: trim --sram-patch, folder mode <= %.1f x cp: %s" % (TARGET_RATIO, "met" if ratio <= TARGET_RATIO else "NOT met"))
    return 0 if ratio <= TARGET_RATIO else 1


if __name__ == "__main__":
    sys.exit(main())
