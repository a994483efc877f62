"""Pitch checks of the built-in orchestral voices (numpy). Reads a list file with lines
'<wav> <expected Hz> <start s> <end s>' and prints '<wav> <cents off>' for each, the cents
of the power-weighted mean frequency within 50 cents of the expected one: the pitch a
detuned unison or a vibrato is heard at, where the single strongest bin is one member's."""
import sys

import numpy as np


def peak_cents(path, hz, start, end):
    raw = np.fromfile(path, dtype=np.uint8)[44:].view(np.float32).astype(np.float64)
    rate = int(np.frombuffer(np.fromfile(path, dtype=np.uint8)[24:28].tobytes(), dtype=np.uint32)[0])
    seg = raw[int(start * rate):int(end * rate)]
    seg = seg * np.hanning(seg.size)
    n = 1
    while n < seg.size * 8:
        n *= 2
    mags = np.abs(np.fft.rfft(seg, n))
    freqs = np.arange(mags.size) * rate / n
    lo, hi = hz * 2 ** (-50 / 1200), hz * 2 ** (50 / 1200)
    band = np.where((freqs >= lo) & (freqs <= hi))[0]
    if band.size < 3:
        return float("nan")
    power = mags[band] ** 2
    f = float(np.sum(freqs[band] * power) / np.sum(power))
    return 1200 * np.log2(f / hz)


def main():
    for line in open(sys.argv[1]):
        parts = line.split()
        if len(parts) != 4:
            continue
        print("%s %.3f" % (parts[0], peak_cents(parts[0], float(parts[1]), float(parts[2]), float(parts[3]))))


main()
