#!/usr/bin/env python3
"""Writes a UF2 file from a flat binary: 256-byte payloads in 512-byte
blocks, the family id in every block (flag 0x2000), as the UF2 format
lays them out.

    uf2conv.py IN.bin BASE-ADDRESS FAMILY-ID OUT.uf2
"""
import struct
import sys

MAGIC_START0, MAGIC_START1, MAGIC_END = 0x0A324655, 0x9E5D5157, 0x0AB16F30
FLAG_FAMILY_ID = 0x2000


def convert(data, base, family):
    chunks = [data[i:i + 256] for i in range(0, len(data), 256)]
    out = bytearray()
    for n, chunk in enumerate(chunks):
        head = struct.pack("<8I", MAGIC_START0, MAGIC_START1, FLAG_FAMILY_ID, base + 256 * n, len(chunk), n,
                           len(chunks), family)
        block = head + chunk + bytes(476 - len(chunk)) + struct.pack("<I", MAGIC_END)
        assert len(block) == 512
        out += block
    return bytes(out)


if __name__ == "__main__":
    src, base, family, dst = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3], 0), sys.argv[4]
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        f.write(convert(data, base, family))
