#!/usr/bin/env python3
"""The extra volume's proposals, written apart from the C++: the category plan, the SplitMix64
stream and the 22 draw steps of a candidate, with the fixed fields, name and mood.

Single precision is kept by rounding every product, sum and quotient to a 32-bit float (a
double holds the exact result of one such operation on two floats closely enough that the
rounding is the float one).

Usage: extra_model.py COUNT LAYOUT,LAYOUT,...   (the usable FM layout numbers, in order)
Output, one line per value: "<i> <field> <value>"; floats as the hexadecimal bit pattern of
the 32-bit float, texts as they are, absent groups as "-". A last line "state <hex>" gives
the stream after COUNT candidates.
"""
import struct
import sys

M64 = (1 << 64) - 1


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def hexf(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", f32(x)))[0]


CATS = [  # name, quota, mood, nouns
    ("Pad", 110, "Dreamy", "Ladder Drift Veil Carpet Haze Horizon Field Bloom"),
    ("Keys", 80, "Warm", "Keys Chords Bell Stage Body Tines Studio Body"),
    ("Bass", 70, "Dark", "Hook Floor Sub Growl Anchor Rubber Weight Line"),
    ("Strings", 55, "Cinematic", "Section Bow Octet Console Tremolo Row Choir Silk"),
    ("SoundFX", 45, "Strange", "Riser Zap Sweep Fall Machine Signal Swarm Lantern"),
    ("Drums", 40, "Percussive", "Thump Tom Rim Block Kick Snap Tine Crack"),
    ("Lead", 40, "Bright", "Lead Voice Blade Call Solo Siren Trail Cry"),
    ("Pluck", 30, "Playful", "Pluck Pin Drop Pizzicato Dot Click Wisp Seed"),
    ("Bells", 20, "Bright", "Bell Chime Glocke Carillon Vesper Prism Anvil Cascade"),
    ("Arp", 10, "Motion", "Cycle Pattern Ladder Run Weave Loop Steps Motion"),
]

# attack, decay, sustain (None: fixed 0), release, filter env amount as (a, b); mono; high; low
ENV = {
    "Pad": ((0.6, 2.6), (0.8, 2.2), (0.55, 0.4), (1.6, 3.4), (8, 26), False, 92, 30),
    "Keys": ((0.004, 0.026), (0.4, 1.2), (0.2, 0.4), (0.25, 0.85), (20, 32), False, 108, 40),
    "Bass": ((0.002, 0.018), (0.12, 0.38), (0.4, 0.45), (0.06, 0.24), (18, 28), True, 74, 26),
    "Strings": ((0.12, 0.78), (0.6, 1.6), (0.6, 0.35), (0.6, 1.4), (10, 20), False, 100, 44),
    "SoundFX": ((0.001, 0.049), (0.3, 2.1), (0, 0.35), (0.2, 2.0), (30, 30), "draw", 112, 12),
    "Drums": ((0.001, 0.003), (0.09, 0.41), None, (0.04, 0.18), (30, 30), True, 96, 20),
    "Lead": ((0.005, 0.055), (0.2, 0.7), (0.55, 0.35), (0.15, 0.45), (16, 26), True, 104, 36),
    "Pluck": ((0.001, 0.007), (0.18, 0.52), (0, 0.2), (0.08, 0.32), (24, 30), False, 104, 34),
    "Bells": ((0.001, 0.009), (1, 2), (0, 0.15), (1, 1.6), (10, 20), False, 116, 52),
    "Arp": ((0.002, 0.018), (0.1, 0.25), (0.1, 0.3), (0.06, 0.19), (20, 28), True, 104, 40),
}

WAVES = ["saw", "square", "triangle", "sine"]
MODELS = ["mini", "sem", "acid", "arp"]
LFO_WAVES = ["sine", "triangle", "square", "s&h"]
CHORUS = ["classic", "junoi", "junoii", "junoboth", "ensemble", "solina"]
ARP_MODES = ["up", "updn", "order", "random"]
FM_MODES = ["freq", "phase"]
ARP_DIVS = [8, 9, 10]
ADJ = ["Amber", "Faded", "Opal"]


def plan():
    counts = [0] * 10
    out = []
    for n in range(1, 1201):
        best, win = -1.7976931348623157e308, 0
        for c, row in enumerate(CATS):
            d = row[1] * n / 500 - counts[c]
            if d > best:
                best, win = d, c
        counts[win] += 1
        out.append(win)
    return out


class Stream:
    def __init__(self, seed):
        self.s = seed

    def raw(self):
        self.s = (self.s + 0x9E3779B97F4A7C15) & M64
        z = self.s
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
        return z ^ (z >> 31)

    def u(self):
        return f32((self.raw() >> 40) * 2.0 ** -24)

    def r(self, a, b):
        return f32(f32(a) + f32(f32(b) * self.u()))

    def pick(self, n):
        return self.raw() % n

    def chance(self, p):
        return self.raw() % 100 < p


def candidate(s, i, c, layouts):
    name, _, mood, nouns = CATS[c]
    nouns = nouns.split()
    e = ENV[name]
    f = {}
    osc = [{"wave": WAVES[s.pick(4)], "mode": "freq", "octave": 0, "tune": 0.0, "ratio": 0.0,
            "level": 1.0, "width": 64.0, "pan": 0.5} for _ in range(3)]
    k = s.pick(5)
    o2 = osc[1]
    if k == 0:
        o2["tune"] = s.r(4, 12)
    elif k == 1:
        o2["octave"], o2["tune"] = -1, s.r(-6, 12)
    elif k == 2:
        o2["octave"], o2["tune"] = 1, s.r(-6, 12)
    elif k == 3:
        o2["ratio"], o2["tune"] = 7.0, s.r(-4, 8)
    else:
        o2["octave"] = -2
    o3 = osc[2]
    k = s.pick(3)
    if k == 0:
        o3["octave"] = -2
    elif k == 1:
        o3["octave"], o3["tune"] = 1, s.r(-8, 16)
    else:
        o3["tune"] = s.r(-14, 28)

    f["attack"] = s.r(*e[0])
    f["decay"] = s.r(*e[1])
    f["sustain"] = s.r(*e[2]) if e[2] else 0.0
    f["release"] = s.r(*e[3])
    f["envamt"] = s.r(*e[4])
    mono = (s.raw() % 2 == 0) if e[5] == "draw" else e[5]
    f["mono"] = int(mono)
    w = s.u()

    fm = "-"
    if name not in ("Pad", "Bells", "Drums") and s.chance(38):
        alg = layouts[s.pick(len(layouts))]
        fm = "%d %s" % (alg, hexf(s.r(0.35, 1.55)))
    f["fm"] = fm

    ring = 0.0
    if name == "Pad":
        if s.chance(18):
            ring = s.r(0.06, 0.16)
    elif name not in ("Drums", "Bass"):
        if s.chance(30):
            ring = s.r(0.12, 0.33)
    f["ring"] = ring
    f["invert"] = int(s.chance(14)) if name in ("Pad", "Keys", "Strings", "SoundFX") else 0
    if name in ("Pad", "Strings"):
        f["flfo"] = s.r(6, 20)
    else:
        f["flfo"] = s.r(3, 11) if s.chance(30) else 0.0
    f["panlfo"] = s.r(0.1, 0.32) if not mono else 0.0

    vib = "-"
    if name == "SoundFX":
        if s.chance(55):
            rate = s.r(0.25, 5.75)
            depth = s.r(0.2, 2.0)
            vib = "%s %s %s" % (LFO_WAVES[s.pick(4)], hexf(rate), hexf(depth))
    elif name in ("Strings", "Lead"):
        if s.chance(40):
            rate = s.r(4.4, 2.0)
            depth = s.r(0.08, 0.18)
            vib = "sine %s %s" % (hexf(rate), hexf(depth))
    f["vib"] = vib

    pe = "-"
    if name == "SoundFX":
        if s.chance(60):
            neg = s.raw() % 2 == 1
            mag = s.r(12, 24)
            a = s.r(0.02, 1.58)
            d = s.r(0.2, 1.2)
            su = s.r(0, 0.5)
            pe = "%s %s %s %s" % (hexf(-mag if neg else mag), hexf(a), hexf(d), hexf(su))
    elif name == "Drums":
        mag = s.r(12, 22)
        d = s.r(0.03, 0.13)
        pe = "%s %s %s %s" % (hexf(-mag), hexf(0.001), hexf(d), hexf(0))
    f["pitchenv"] = pe
    f["chorus"] = CHORUS[s.pick(6)]

    fx = "none"
    if name in ("Pad", "Strings"):
        if s.chance(45):
            fx = "chorus %s %s %s" % (hexf(s.r(0.15, 0.55)), hexf(s.r(40, 38)), hexf(s.r(26, 22)))
    elif name in ("Keys", "Bells"):
        if s.chance(22):
            fx = "tremolo %s %s %s" % (hexf(s.r(1.4, 3.8)), hexf(s.r(20, 35)), hexf(0))
    elif name in ("Bass", "Lead"):
        if s.chance(26):
            fx = "distortion %s %s %s" % (hexf(s.r(10, 20)), hexf(s.r(30, 25)), hexf(0))
    elif name == "SoundFX":
        if s.chance(30):
            fx = "flanger %s %s %s" % (hexf(s.r(0.1, 0.5)), hexf(s.r(50, 40)), hexf(s.r(30, 25)))
    f["fx"] = fx

    delay = (0.0, 0.0, 0.0)
    if name == "Lead":
        rt, rtime, rmix = "plate", s.r(1.4, 1.2), s.r(12, 12)
        delay = (s.r(0.22, 0.2), s.r(12, 12), s.r(20, 18))
    elif name == "Drums":
        rt, rtime, rmix = "room", s.r(0.6, 1.0), s.r(8, 12)
    elif name == "Pad":
        rt = ("moorer" if s.chance(30) else "hall") if s.chance(40) else "plate"
        rtime, rmix = s.r(2.4, 3.1), s.r(20, 18)
    elif name == "Keys":
        rt, rtime, rmix = "room", s.r(1.4, 1.2), s.r(10, 10)
    elif name == "Bass":
        rt, rtime, rmix = "room", f32(0.9), s.r(0, 6)
    elif name in ("Pluck", "Arp"):
        rt, rtime, rmix = "room", s.r(1, 1.0), s.r(10, 10)
        delay = (s.r(0.18, 0.18), s.r(10, 12), s.r(18, 16))
    elif name == "Strings":
        rt = "moorer" if s.chance(30) else "hall"
        rtime, rmix = s.r(2, 2), s.r(16, 14)
    elif name == "Bells":
        rt = "moorer" if s.chance(30) else "hall"
        rtime, rmix = s.r(2.6, 2), s.r(22, 16)
    else:
        rt = "shimmer" if s.chance(35) else ("moorer" if s.chance(30) else "hall")
        rtime, rmix = s.r(3, 3), s.r(24, 18)
        delay = (s.r(0.3, 0.25), s.r(10, 12), s.r(25, 20))
    f["reverb"] = "%s %s %s" % (rt, hexf(rtime), hexf(rmix))
    f["delay"] = " ".join(hexf(x) for x in delay)

    part = "-"
    if name == "SoundFX" and s.chance(22):
        mix = f32(s.r(14, 20) / 100)
        size = s.r(0.12, 0.23)
        dens = s.r(0.5, 0.4)
        spread = s.r(0.4, 0.5)
        part = " ".join(hexf(x) for x in (mix, size, dens, spread, 0.5))
    f["particle"] = part

    lfo4, ra, rb = "-", "-", "-"
    if name in ("Pad", "Strings", "SoundFX"):
        lfo4 = "aReso %s %s" % (hexf(s.r(0.03, 0.13)), hexf(s.r(4, 12)))
        ra = "lfo2 aCutoff %s" % hexf(s.r(3, 9))
    elif name == "Arp":
        lfo4 = "aCutoff %s %s" % (hexf(s.r(0.4, 2.0)), hexf(s.r(8, 14)))
    elif name in ("Keys", "Bass", "Lead"):
        rb = "polyat aReso %s" % hexf(s.r(8, 12))
    f["lfo4"], f["routeA"], f["routeB"] = lfo4, ra, rb
    f["vibamt"] = s.r(0.1, 0.2) if name in ("Strings", "Lead") else 0.0

    osc[0]["tune"] = s.r(-3, 6)
    o2["level"] = s.r(0.45, 0.45)
    if o2["wave"] == "square":
        o2["width"] = s.r(26, 70)
    o2["mode"] = FM_MODES[s.pick(2)]
    if not mono:
        o2["pan"] = s.r(0.34, 0.32)
    o3["level"] = s.r(0.22, 0.4)
    o3["mode"] = FM_MODES[s.pick(2)]
    if not mono:
        o3["pan"] = s.r(0.3, 0.4)
    y = s.u()
    if not mono:
        f["spread"], f["voices"] = s.r(0.3, 0.55), 12
    else:
        f["spread"], f["voices"] = 0.0, 1
    f["arp"] = "%d %s %d %d" % (int(name == "Arp"), ARP_MODES[s.pick(4)], ARP_DIVS[s.pick(3)], 1 + s.pick(3))

    hi, lo = f32(e[6]), f32(e[7])
    kk = (i // 4) % 9
    cutoff = f32(lo + f32(f32(kk * 0.125) * f32(hi - lo)))
    dark = f32(1 - f32(cutoff * 0.0078125))
    f["model"] = MODELS[i % 4]
    f["cutoff"] = cutoff
    f["level"] = f32(64 + f32(52 * f32(dark * dark)))
    drift = f32(f32(f32(((i // 36) % 8) / 7) * f32(0.85)) + f32(0.1))
    f["drift"] = drift
    f["reso"] = min(f32(112), f32(f32(drift * 34) + f32(58 * w)))
    f["velocity"] = f32(28 + f32(32 * y))
    for n, o in enumerate(osc, 1):
        f["osc%d" % n] = "%s %s %d %s %s %s %s %s" % (o["wave"], o["mode"], o["octave"], hexf(o["tune"]),
                                                    hexf(o["ratio"]), hexf(o["level"]), hexf(o["width"]),
                                                    hexf(o["pan"]))
    f["name"] = "MV01 %s %s" % (ADJ[i % 3], nouns[(i + i // 8) % 8])
    f["category"], f["mood"] = name, mood
    return f


def main():
    count = int(sys.argv[1])
    layouts = [int(x) for x in sys.argv[2].split(",")]
    cats = plan()
    s = Stream(0xD07E32F23015394D)
    for i in range(count):
        for key, value in candidate(s, i, cats[i], layouts).items():
            if isinstance(value, float):
                value = hexf(value)
            print(i, key, value)
    print("state %016x" % s.s)


if __name__ == "__main__":
    main()
