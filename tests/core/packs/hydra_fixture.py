#!/usr/bin/env python3
"""Builds the zip patch banks of the bank reader's tests.

  hydra_fixture.py LAYOUT.json

LAYOUT: {"out": path, "entries": [{"name": text, "hex": bytes in hex, "store": bool}],
       "zeros": [{"name": text, "zeros": n}] (entries of n zero bytes, deflated, after those),
       "many": n (n more empty stored entries named e<k>),
       "declare": {"entry": index, "size": n} (the entry's stated size, both headers),
       "damage": "truncate" (the file cut in half) | "crc" (a byte of the first entry flipped)}
"""
import json
import struct
import sys
import zipfile


def main():
    layout = json.load(open(sys.argv[1]))
    out = layout["out"]
    with zipfile.ZipFile(out, "w") as zf:
        for entry in layout.get("entries", []):
            method = zipfile.ZIP_STORED if entry.get("store") else zipfile.ZIP_DEFLATED
            zf.writestr(zipfile.ZipInfo(entry["name"], (2020, 1, 1, 0, 0, 0)), bytes.fromhex(entry["hex"]),
                        compress_type=method)
        for entry in layout.get("zeros", []):
            info = zipfile.ZipInfo(entry["name"], (2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            left = entry["zeros"]
            chunk = bytes(1 << 20)
            with zf.open(info, "w") as out_entry:
                while left > 0:
                    out_entry.write(chunk[: min(left, len(chunk))])
                    left -= min(left, len(chunk))
        for k in range(layout.get("many", 0)):
            zf.writestr(zipfile.ZipInfo("e%d" % k, (2020, 1, 1, 0, 0, 0)), b"")
    data = bytearray(open(out, "rb").read())
    if "declare" in layout:
        index, size = layout["declare"]["entry"], layout["declare"]["size"]
        with zipfile.ZipFile(out) as zf:
            info = zf.infolist()[index]
        # The local header's stated size at +22, the central directory's at +24.
        struct.pack_into("<I", data, info.header_offset + 22, size)
        at = -1
        for _ in range(index + 1):
            at = data.index(b"PK\x01\x02", at + 1)
        struct.pack_into("<I", data, at + 24, size)
    damage = layout.get("damage")
    if damage == "truncate":
        data = data[: len(data) // 2]
    elif damage == "crc":
        with zipfile.ZipFile(out) as zf:
            info = zf.infolist()[0]
        name_len, extra_len = struct.unpack_from("<HH", data, info.header_offset + 26)
        data[info.header_offset + 30 + name_len + extra_len] ^= 0x01
    open(out, "wb").write(bytes(data))


main()
