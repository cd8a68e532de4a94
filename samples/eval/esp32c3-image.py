#!/usr/bin/env python3
"""Packs the loadable segments of a 32-bit little-endian ELF file into an
ESP-IDF application image for the ESP32-C3 (chip id 5): the 24-byte
header, one 8-byte header per segment, the XOR checksum (seed 0xEF) at the
end of the padding to 16 bytes. No SHA-256 is appended (hash_appended 0).

    esp32c3-image.py IN.elf OUT.bin
"""
import struct
import sys


def segments(elf):
    assert elf[:4] == b"\x7fELF" and elf[4] == 1 and elf[5] == 1
    entry, phoff = struct.unpack_from("<II", elf, 24)
    phentsize, phnum = struct.unpack_from("<HH", elf, 42)
    out = []
    for i in range(phnum):
        p_type, p_offset, p_vaddr, p_paddr, p_filesz = struct.unpack_from("<5I", elf, phoff + i * phentsize)
        if p_type == 1 and p_filesz:
            data = elf[p_offset:p_offset + p_filesz]
            data += bytes(-len(data) % 4)
            out.append((p_paddr, data))
    return entry, out


def image(entry, segs):
    head = struct.pack("<BBBBI", 0xE9, len(segs), 2, 0x1F, entry)
    head += struct.pack("<B3sHBHH4sB", 0xEE, b"\0\0\0", 5, 0, 0, 0xFFFF, b"\0" * 4, 0)
    assert len(head) == 24
    body = bytearray(head)
    checksum = 0xEF
    for addr, data in segs:
        body += struct.pack("<II", addr, len(data)) + data
        for b in data:
            checksum ^= b
    body += bytes(15 - len(body) % 16)
    body.append(checksum)
    return bytes(body)


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        entry, segs = segments(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(image(entry, segs))
