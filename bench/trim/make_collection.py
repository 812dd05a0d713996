#!/usr/bin/env python3
"""Generates a realistic collection of untrimmed DS and GBA images for the trimming benchmarks."""

# The images are sparse only inside the used area, whose content no trimming decision reads
# (a copy reads it, but zeros cost the same to copy as data once they are cached): the DS
# header, the last 4 KiB of the used area, the 136 bytes at the declared used size, all of
# the filler (read when the trimmer checks what it cuts) and the GBA filler tail are real
# bytes. With --dense the used area is real pseudo-random data too, which costs disk space
# and write time but shows whether sparseness flatters either side.
#
# The collection is fully determined by its preset and seed, so the benchmark can restore an
# image that a run has cut by writing it again.

import argparse
import json
import os
import random
import shutil
import struct
import sys

MIB = 1 << 20
# DS header: used size at 0x80 (4 bytes LE), header CRC-16 at 0x15E over 0x000-0x15D.
DS_HEADER_LENGTH = 0x200
DS_USED_SIZE_OFFSET = 0x80
WIFI_BLOCK_LENGTH = 136
# The download-play block starts with "ac" 01 00, then 0x80 bytes of signature, 4 bytes footer.
WIFI_BLOCK_MAGIC = bytes([0x61, 0x63, 0x01, 0x00])
# Real bytes written at the end of the used area, so that the image looks like a cartridge
# dump to anything that peeks just before the cut.
EDGE_LENGTH = 4096

# name, kind, file size in MiB, fraction of the file in use, download-play block.
# Cartridge dumps are a power of two MiB; the used fraction varies widely in real sets.
FULL = [
    ("Aurora Quest (Europe).nds", "ds", 8, 0.62, False),
    ("Bramble Kart DS (USA).nds", "ds", 16, 0.91, True),
    ("Cinder Tactics (Japan).nds", "ds", 16, 0.48, False),
    ("Dune Racers (Europe) (En,Fr,De).nds", "ds", 32, 0.77, True),
    ("Echo Puzzle Box (USA).nds", "ds", 32, 0.35, False),
    ("Fjord Fishing Club (Europe).nds", "ds", 64, 0.83, False),
    ("Glacier Golf (USA) (Rev 1).nds", "ds", 64, 0.56, True),
    ("Harbor Heroes (Japan).nds", "ds", 128, 0.71, False),
    ("Ivy League Tennis (USA).nds", "ds", 128, 0.94, False),
    ("Juniper Legends (Europe).nds", "ds", 256, 0.66, True),
    ("Kestrel Odyssey (USA).nds", "ds", 512, 0.88, False),
    ("Lantern Drift (Europe).gba", "gba", 4, 0.73, None),
    ("Mossy Dungeon (USA).gba", "gba", 8, 0.41, None),
    ("Nimbus Flyer (Japan).gba", "gba", 8, 0.97, None),
    ("Orchard Story (Europe).gba", "gba", 16, 0.58, None),
    ("Pebble Warriors (USA).gba", "gba", 32, 0.82, None),
    ("Quartz Racing (Europe).gba", "gba", 32, 0.29, None),
]
# Images a collection picks up after an earlier trim: the tool only looks at them and skips.
FULL_TRIMMED = [
    ("Ruby Rails (USA) [trimmed].nds", "ds-trimmed", 16, 0.52, False),
    ("Sable Stadium (Europe) [trimmed].nds", "ds-trimmed", 32, 0.67, True),
    ("Tidepool Tales (USA) [trimmed].gba", "gba-trimmed", 8, 0.63, None),
]
SMALL = [
    ("Aurora Quest (Europe).nds", "ds", 8, 0.62, False),
    ("Bramble Kart DS (USA).nds", "ds", 16, 0.91, True),
    ("Dune Racers (Europe) (En,Fr,De).nds", "ds", 32, 0.77, True),
    ("Lantern Drift (Europe).gba", "gba", 4, 0.73, None),
    ("Mossy Dungeon (USA).gba", "gba", 8, 0.41, None),
    ("Ruby Rails (USA) [trimmed].nds", "ds-trimmed", 16, 0.52, False),
]
PRESETS = {"full": FULL + FULL_TRIMMED, "small": SMALL}


def crc16(data):
    # CRC-16/MODBUS (reflected 0x8005, initial 0xFFFF): the DS header checksum.
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def ds_header(title, code, file_mib, used_size):
    header = bytearray(DS_HEADER_LENGTH)
    header[0x00:0x0C] = title.upper().encode("ascii")[:12].ljust(12, b"\0")
    header[0x0C:0x10] = code.encode("ascii")
    header[0x10:0x12] = b"01"
    # Chip capacity: 128 KiB << n.
    header[0x14] = max(0, (file_mib * MIB // (128 * 1024)).bit_length() - 1)
    # ARM9 and ARM7 binaries right after the 16 KiB header area, as on retail cartridges.
    struct.pack_into("<IIII", header, 0x20, 0x4000, 0x02000800, 0x02000000, 0x1000)
    struct.pack_into("<IIII", header, 0x30, 0x5000, 0x02380000, 0x02380000, 0x1000)
    struct.pack_into("<I", header, DS_USED_SIZE_OFFSET, used_size)
    struct.pack_into("<I", header, 0x84, 0x4000)
    struct.pack_into("<H", header, 0x15C, 0xCF56)
    struct.pack_into("<H", header, 0x15E, crc16(header[:0x15E]))
    return bytes(header)


def gba_header(title, code):
    header = bytearray(0xC0)
    header[0:4] = bytes([0x2E, 0x00, 0x00, 0xEA])  # b 0x080000C0
    header[0xA0:0xAC] = title.upper().encode("ascii")[:12].ljust(12, b"\0")
    header[0xAC:0xB0] = code.encode("ascii")
    header[0xB0:0xB2] = b"01"
    header[0xB2] = 0x96
    header[0xBD] = (-sum(header[0xA0:0xBD]) - 0x19) & 0xFF
    return bytes(header)


def not_filler(rng, length):
    """Bytes that end neither in 0xFF nor in 0x00, so the last one is never taken for filler."""
    data = bytearray(rng.randbytes(length))
    data[-1] = rng.randrange(1, 0xFF)
    return bytes(data)


def plan(preset, seed):
    """The collection as a list of entries; 'kept' is the length a correct trim leaves."""
    rng = random.Random(seed)
    entries = []
    for index, (name, kind, mib, fraction, wifi) in enumerate(PRESETS[preset]):
        size = mib * MIB
        code = "B%02d%s" % (index, "E" if "USA" in name else "P")
        title = name.split(" (")[0].replace(" ", "")
        entry = {"name": name, "kind": kind, "title": title, "code": code, "mib": mib, "seed": rng.randrange(1 << 30)}
        if kind.startswith("ds"):
            # Used sizes are word-aligned in practice; leave room for the block after them.
            used = int(size * fraction) & ~3
            entry.update(used=used, wifi=wifi)
            if kind == "ds":
                entry.update(size=size, kept=used + (WIFI_BLOCK_LENGTH if wifi else 0))
            else:
                # An earlier trim already cut it to the used size (plus the block it kept).
                entry.update(size=used + (WIFI_BLOCK_LENGTH if wifi else 0))
                entry["kept"] = entry["size"]
        else:
            used = int(size * fraction)
            if kind == "gba":
                entry.update(size=size, used=used, kept=used)
            else:
                entry.update(size=used, used=used, kept=used)
        entries.append(entry)
    return entries


def write_range(f, offset, data):
    f.seek(offset)
    f.write(data)


def write_dense(f, start, end, rng, filler=None):
    """Fills [start, end) with real bytes: 0xFF filler, or pseudo-random data from a 1 MiB pattern."""
    pattern = b"\xff" * MIB if filler is not None else rng.randbytes(MIB)
    f.seek(start)
    position = start
    while position < end:
        n = min(MIB, end - position)
        f.write(pattern[:n])
        position += n


def write_image(folder, entry, dense=False):
    """Writes one image (again), replacing whatever is at its path."""
    path = os.path.join(folder, entry["name"])
    if os.path.exists(path):
        os.unlink(path)
    rng = random.Random(entry["seed"])
    size, used = entry["size"], entry["used"]
    with open(path, "wb") as f:
        f.truncate(size)
        if dense:
            write_dense(f, 0, used, rng)
            if used < size:
                write_dense(f, used, size, rng, filler=0xFF)
        if entry["kind"].startswith("ds"):
            write_range(f, 0, ds_header(entry["title"], entry["code"], entry["mib"], used))
            write_range(f, used - EDGE_LENGTH, rng.randbytes(EDGE_LENGTH))
            # The 136 bytes at the used size: a download-play block, or filler like the rest.
            if entry["wifi"]:
                block = WIFI_BLOCK_MAGIC + not_filler(rng, WIFI_BLOCK_LENGTH - len(WIFI_BLOCK_MAGIC))
            else:
                block = b"\xff" * WIFI_BLOCK_LENGTH
            if used + WIFI_BLOCK_LENGTH <= size:
                write_range(f, used, block)
            filler_start = used + WIFI_BLOCK_LENGTH
            if filler_start < size and not dense:
                write_dense(f, filler_start, size, rng, filler=0xFF)
        else:
            write_range(f, 0, gba_header(entry["title"], entry["code"]))
            write_range(f, used - EDGE_LENGTH, not_filler(rng, EDGE_LENGTH))
            # The trimmer walks the filler tail back from the end.
            if used < size and not dense:
                write_dense(f, used, size, rng, filler=0xFF)
    return path


def generate(folder, preset="full", seed=2024, dense=False, only=None):
    """Writes the collection (or the entries named in 'only') and returns the plan."""
    os.makedirs(folder, exist_ok=True)
    entries = plan(preset, seed)
    for entry in entries:
        if only is None or entry["name"] in only:
            write_image(folder, entry, dense)
    return entries


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("folder", nargs="?", default=os.path.join(here, "..", "out", "collection"))
    parser.add_argument("--preset", choices=sorted(PRESETS), default="full")
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--dense", action="store_true", help="write every byte (no sparse files)")
    parser.add_argument("--clean", action="store_true", help="empty the folder first")
    args = parser.parse_args()
    folder = os.path.normpath(args.folder)
    if args.clean and os.path.isdir(folder):
        shutil.rmtree(folder)
    entries = generate(folder, args.preset, args.seed, args.dense)
    with open(os.path.join(folder, "collection.json"), "w") as f:
        json.dump(entries, f, indent=1)
    apparent = sum(e["size"] for e in entries)
    kept = sum(e["kept"] for e in entries)
    print("%d images in %s: %.0f MiB apparent, %.0f MiB kept after trimming" %
          (len(entries), folder, apparent / MIB, kept / MIB), file=sys.stderr)


if __name__ == "__main__":
    main()
