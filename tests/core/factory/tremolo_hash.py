#!/usr/bin/env python3
"""FNV-1a-64 over the tremolo-choice bytes of a factory recipe, written apart from the C++.

Each input line: the digital filter kind, the analog model ("-" for none), then the 13
32-bit float fields as hexadecimal bit patterns, in the hash's order (cutoff, reso,
filter_env_amount, amp_attack, amp_decay, amp_sustain, amp_release, vibrato_depth,
filter_lfo_amount, pan_lfo_amount, base_level, level_db, afilter_cutoff).
Each output line: the hash in decimal and "yes" or "no" (hash mod 100 at least 60).
"""
import struct
import sys

OFFSET = 0xCBF29CE484222325
PRIME = 0x100000001B3
MASK = (1 << 64) - 1


def fnv1a64(data):
    h = OFFSET
    for b in data:
        h ^= b
        h = (h * PRIME) & MASK
    return h


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    kind, model, floats = parts[0], parts[1], parts[2:]
    assert len(floats) == 13, line
    data = kind.encode()
    if model != "-":
        data += model.encode()
    for bits in floats:
        data += struct.pack("<I", int(bits, 16))
    h = fnv1a64(data)
    print(h, "yes" if h % 100 >= 60 else "no")
