"""Frequency-domain checks of the generative DSP tests (numpy/scipy); prints FAIL lines and exits 1
on a failed check, prints OK and exits 0 otherwise."""
import sys

import numpy as np


def fail(msg):
    print("FAIL " + msg)
    sys.exit(1)


def tables(path, period):
    # Records: int32 harmonic limit, then `period` float32 samples.
    raw = np.fromfile(path, dtype=np.uint8)
    rec = 4 + 4 * period
    if raw.size % rec != 0:
        fail("bad table file size")
    worst = 0.0
    for t in range(raw.size // rec):
        chunk = raw[t * rec:(t + 1) * rec]
        limit = int(chunk[:4].view(np.int32)[0])
        x = chunk[4:].view(np.float32).astype(np.float64)
        amp = np.abs(np.fft.rfft(x)) / (period / 2)
        above = amp[limit + 1:]
        peak = float(above.max()) if above.size else 0.0
        worst = max(worst, peak)
        if peak > 1e-5:
            fail("table %d: harmonic above %d with amplitude %g" % (t, limit, peak))
        if limit >= 1 and amp[1:limit + 1].max() < 1e-3:
            fail("table %d: no harmonic content up to %d" % (t, limit))
    print("OK worst amplitude above limit %g" % worst)


def fft(prefix, n):
    re = np.fromfile(prefix + ".in_re", dtype=np.float32).astype(np.float64)
    im = np.fromfile(prefix + ".in_im", dtype=np.float32).astype(np.float64)
    ore = np.fromfile(prefix + ".out_re", dtype=np.float32).astype(np.float64)
    oim = np.fromfile(prefix + ".out_im", dtype=np.float32).astype(np.float64)
    ref = np.fft.fft(re + 1j * im)
    got = ore + 1j * oim
    rel = np.linalg.norm(got - ref) / np.linalg.norm(ref)
    # 32-bit rounding grows with the number of stages.
    limit = 2e-7 * np.log2(n) + 1e-7
    if not rel < limit:
        fail("n=%d relative error %g above %g" % (n, rel, limit))
    print("OK n=%d relative error %g" % (n, rel))


def sweep(wav, segment, ks, limits):
    # Float WAV with a 44-byte header; segment i holds a saw of exactly ks[i] cycles and may
    # hold at most limits[i] dB of energy outside the harmonic bins.
    x = np.fromfile(wav, dtype=np.uint8)[44:].view(np.float32).astype(np.float64)
    worst = -1000.0
    for i, k in enumerate(ks):
        seg = x[i * segment:(i + 1) * segment]
        if seg.size != segment:
            fail("short segment %d" % i)
        p = np.abs(np.fft.rfft(seg)) ** 2
        harmonic = np.zeros(p.size, dtype=bool)
        harmonic[::k] = True
        total = p.sum()
        stray = p[~harmonic].sum()
        db = 10 * np.log10(max(stray, 1e-300) / total)
        worst = max(worst, db)
        if db > limits[i]:
            fail("segment %d (%d cycles): non-harmonic energy %.1f dB above %.1f dB"
                 % (i, k, db, limits[i]))
    print("OK worst non-harmonic energy %.1f dB" % worst)


def biquad(path):
    # Rows: kind, b0, b1, b2, a1, a2, then per row the frequencies (Hz) and our magnitudes
    # (dB) to compare, with the cookbook coefficients recomputed here.
    from scipy import signal
    data = np.loadtxt(path, ndmin=2)
    worst = 0.0
    for row in data:
        kind, f0, res, sr, npts = int(row[0]), row[1], row[2], row[3], int(row[4])
        freqs = row[5:5 + npts]
        ours = row[5 + npts:5 + 2 * npts]
        w0 = 2 * np.pi * f0 / sr
        q = 10 ** (res / 20) if kind in (0, 1) else res
        alpha = np.sin(w0) / (2 * q)
        c = np.cos(w0)
        if kind == 0:
            b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
        elif kind == 1:
            b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
        elif kind == 2:
            b = [alpha, 0, -alpha]
        else:
            b = [1 - alpha, -2 * c, 1 + alpha]
        a = [1 + alpha, -2 * c, 1 - alpha]
        _, h = signal.freqz(b, a, worN=freqs, fs=sr)
        ref = 20 * np.log10(np.maximum(np.abs(h), 1e-300))
        for f, o, r in zip(freqs, ours, ref):
            if r < -200:
                continue
            d = abs(o - r)
            worst = max(worst, d)
            if d > 0.01:
                fail("kind %d f0 %g res %g at %g Hz: ours %.5f dB, cookbook %.5f dB"
                     % (kind, f0, res, f, o, r))
    print("OK worst deviation %.2g dB" % worst)


def main():
    mode = sys.argv[1]
    if mode == "tables":
        tables(sys.argv[2], int(sys.argv[3]))
    elif mode == "fft":
        fft(sys.argv[2], int(sys.argv[3]))
    elif mode == "sweep":
        sweep(sys.argv[2], int(sys.argv[3]), [int(k) for k in sys.argv[4].split(",")],
              [float(v) for v in sys.argv[5].split(",")])
    elif mode == "biquad":
        biquad(sys.argv[2])
    else:
        fail("unknown mode " + mode)


if __name__ == "__main__":
    main()
