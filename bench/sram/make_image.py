#!/usr/bin/env python3
"""Writes the SRAM patcher benchmark's GBA image: 32 MiB with save-library signatures near its end."""

# The image is pseudo-random code-like bytes, then the four signatures of the flash V125/V126
# save library in the last mebibyte of data, then a run of 0xFF filler so that the trimmer cuts
# it and the folder-mode run writes and patches it. The flash V125/V126 version ends with the
# last row of the patch table, so the run tries every row before it finishes, and no signature
# sits early enough to end a search before the end of the image.
# The image is fully determined by its seed.

import argparse
import random

MIB = 1 << 20
IMAGE_LENGTH = 32 * MIB
FILLER_LENGTH = 64 * 1024

# The flash V125/V126 library, as the patcher's tests also spell it.
SIGNATURES = [
    "FF F7 AA FF 00 04 03 0C",
    "00 03 70 B5 90 B0 15 4D",
    "00 03 70 B5 46 46 40 B4",
    "F0 B5 90 B0 0F 1C 00 04 04 0C 0F 2C 04 D9 01 48 40 E0 00 00 FF 80 00 00 20 1C FF F7 D7 FE 00 04 05 0C 00 2D 35 D1",
]
DEFAULT_SEED = 2024
EXPECTED_LOG = "SRAM Patched: SRAM_Flash_V125_V126"


def image_bytes(seed):
    rng = random.Random(seed)
    data = bytearray(rng.randbytes(IMAGE_LENGTH - FILLER_LENGTH))
    # The last data byte must not be filler, or the trimmer would cut into the data.
    data[-1] = 0x5A
    at = len(data) - MIB
    for text in SIGNATURES:
        signature = bytes.fromhex(text)
        data[at:at + len(signature)] = signature
        at += 4096
    return bytes(data) + b"\xff" * FILLER_LENGTH


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("path", help="the .gba file to write")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    args = parser.parse_args()
    with open(args.path, "wb") as f:
        f.write(image_bytes(args.seed))


if __name__ == "__main__":
    main()
