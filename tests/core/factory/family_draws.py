#!/usr/bin/env python3
"""The hashed draws of the procedural and Pure Analog families, written apart from the C++.

Single precision is kept by rounding every product and sum to a 32-bit float (a double holds
the exact product or sum of two floats closely enough that this rounding is the float one).

Output, one line per value: a key and the value. Floats are printed as the hexadecimal bit
pattern of the 32-bit float, texts as they are, absent values as "-".
  fam <family> <i> <field> <value>      entries 0 to 3 of complex, noisy and super
  pa <k> <j> <field> <value>            entries 0 to 3 of the kinds Bass (0), Lead (1), Drums (11)
"""
import math
import struct

MASK = 0xFFFFFFFF


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def add(a, b):
    return f32(a + b)


def mul(a, b):
    return f32(a * b)


def F(x):
    return f32(x)


def hexf(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", x))[0]


def mix32(x):
    x &= MASK
    x ^= x >> 15
    x = (x * 0x2C1B3C6D) & MASK
    x ^= x >> 12
    return x


def index_draw_pair(i, salt):
    x = mix32(((i * 0x9E3779B9) & MASK) ^ salt)
    return f32(F(x % 1000) / F(1000)), f32(F((x // 1000) % 1000) / F(1000))


def families():
    out = []
    for family, salt in (("complex", 0x85EBCA6B), ("noisy", 0x0BD794D6), ("super", 0x91C35F41)):
        for i in range(4):
            u1, u2 = index_draw_pair(i, salt)
            out.append(("fam %s %d u1" % (family, i), hexf(u1)))
            out.append(("fam %s %d u2" % (family, i), hexf(u2)))
            out.append(("fam %s %d cutoff" % (family, i), hexf(add(F(14), mul(F(110), u1)))))
            out.append(("fam %s %d reso" % (family, i), hexf(mul(mul(F(110), u2), u2))))
    return out


def pure_analog(k, j):
    """The drawn values of entry j of kind k (Bass 0, Lead 1 or Drums 11)."""
    e = ((j * 0x85EBCA6B) & MASK) ^ ((k * 0x9E3779B9) & MASK)

    def D(s):
        return f32(F(mix32(e ^ s) % 10000) / F(10000))

    def choice(n, v):
        return min(math.floor(mul(F(n), v)), n - 1)

    def lin(a, b, v):  # a + b * v
        return add(F(a), mul(F(b), v))

    def width(gate, value):
        return lin(8, 32, D(value)) if D(gate) < 0.5 else F(64)

    three = ["saw", "square", "triangle"]
    four = ["saw", "square", "triangle", "sine"]
    adjective_drums = ["Kick", "Deep Kick", "Short Kick", "Tom Low", "Tom Mid", "Tom High", "Zap", "Blip", "Click",
                       "Thud", "Boom", "Laser Tom"]
    v = {}
    e1, e2, e3, e4 = D(0xD3FE5EB6), D(0x9489EC6D), D(0x59548218), D(0x112C88FB)
    lfo4 = lfo5 = None
    if k == 11:
        a = adjective_drums[j]
        kick = "Kick" in a or a in ("Boom", "Thud")
        zap = "Zap" in a or "Blip" in a or "Laser" in a
        v["osc1.source"] = "sine" if kick else "triangle"
        v["osc1.octave"] = "-2" if kick else "-1"
        v["osc1.width"] = hexf(F(64))
        v["osc2.source"] = "square" if zap else "-"
        v["osc3.source"] = "-"
        v["fm_index"] = "-"
        v["ring_amount"] = hexf(F(0))
        v["afilter_cutoff"] = hexf(F(90) if zap else lin(40, 40, D(0xC904975A)))
        v["afilter_reso"] = hexf(lin(60, 50, D(0x8BD62511)) if zap else mul(F(40), D(0x8BD62511)))
        v["filter_env_amount"] = hexf(lin(20, 40, D(0x4C61FACC)))
        v["filter_env"] = " ".join(hexf(x) for x in (F(0.001), lin(0.03, 0.12, e4), F(0), F(0.08)))
        if zap:
            pe = (lin(24, 24, e2), lin(0.06, 0.14, e3))
        elif kick:
            pe = (lin(18, 18, e2), lin(0.02, 0.08, e3))
        else:
            pe = (lin(7, 11, e2), lin(0.02, 0.08, e3))
        v["pitch_env"] = " ".join(hexf(x) for x in (pe[0], F(0.001), pe[1], F(0)))
        amp = (F(0.001), lin(0.3, 0.5, e1) if kick else lin(0.15, 0.35, e1), F(0), F(0.15))
    else:
        t = lin(3, 9, D(0x43AE33F0))
        v["osc1.source"] = three[choice(3, D(0x1BE653D7))]
        v["osc1.octave"] = "-1" if k == 0 else "0"
        v["osc1.width"] = hexf(width(0xB4E901E1, 0x79B4D79C))
        osc2 = {"source": four[choice(4, D(0xDCB1E182))], "tune": t, "level": lin(0.3, 0.3, D(0xE964A8DE)),
                "width": width(0x3A46654B, 0xFF113B06), "ratio": F(0), "mode": "freq"}
        a, b = D(0x620E4574), D(0x24D91B23)
        if k == 0:
            osc2["octave"] = [-1, -2, 0][choice(3, a)]
            oct3 = [-2, -1, -1][choice(3, b)]
        else:
            osc2["octave"] = [0, 1, -1][choice(3, a)]
            oct3 = [1, -1, 2][choice(3, b)]
        link = D(0x51ECF7F3)
        fm = None
        ring = F(0)
        if link < 0.14:
            osc2["ratio"] = F([12, 24, 7.02, 19][choice(4, D(0x12BF85AE))])
            osc2["source"] = ["sine", "triangle", "square"][choice(3, D(0xD7495B65))]
            fm = lin(0.6, 2.9, D(0x9814E910))
        elif link < 0.26:
            osc2["source"] = "saw"
            osc2["mode"] = "sync"
            r = lin(5, 14, D(0x5AA7BECF))
            osc2["ratio"] = F(math.floor(r + 0.5))
            lfo4 = ("osc2Ratio", lin(0.08, 1.42, D(0x1F714CFA)), lin(3, 6, D(0xE03CE2B1)))
        elif link < 0.4:
            ring = lin(0.25, 0.5, D(0xA2CFB06C))
        for name in ("source", "tune", "level", "width", "ratio", "mode"):
            x = osc2[name]
            v["osc2." + name] = x if isinstance(x, str) else hexf(x)
        v["osc2.octave"] = str(osc2["octave"])
        if D(0xAA367E95) < 0.75:
            v["osc3.source"] = four[choice(4, D(0xA17CB7B9))]
            v["osc3.tune"] = hexf(mul(F(-0.6), t))
            v["osc3.level"] = hexf(lin(0.2, 0.25, D(0x6CC10C40)))
            v["osc3.width"] = hexf(width(0xC1DCC93D, 0x826F9EE8))
            v["osc3.octave"] = str(oct3)
        else:
            v["osc3.source"] = "-"
        v["fm_index"] = hexf(fm) if fm is not None else "-"
        v["ring_amount"] = hexf(ring)
        v["afilter_cutoff"] = hexf(lin(14, 102, D(0x704C0977)))
        v["afilter_reso"] = hexf(lin(90, 35, D(0xAF817BB8)) if D(0xEAF7A58D) < 0.33 else mul(F(70), D(0xAF817BB8)))
        v["filter_env_amount"] = hexf(-lin(20, 50, D(0xF7A96CD9)) if D(0x351FDF22) < 0.2
                                      else lin(10, 85, D(0xF7A96CD9)))
        sustained = k == 1
        attack = (lin(0.05, 2.45, D(0x7D07D043)) if sustained and D(0xB8740294) < 0.4
                  else lin(0.001, 0.019, D(0x7D07D043)))
        d1 = D(0x3FD1667E)
        decay = [lin(0.02, 0.1, d1), lin(0.12, 0.48, d1), lin(0.6, 2.4, d1)][choice(3, D(0x009C3435))]
        sustain = F(0) if D(0xC52FC5E0) < 0.5 else lin(0.2, 0.7, D(0x87FA9B9F))
        release = lin(0.05, 0.95, D(0x4884294A))
        v["filter_env"] = " ".join(hexf(x) for x in (attack, decay, sustain, release))
        v["pitch_env"] = "-"
        if D(0x75DF0A1A) < 0.3:
            reso_lfo = ("aReso", lin(0.1, 2.9, D(0x366ADBD1)), lin(15, 25, D(0xFB34698C)))
            if lfo4 is None:
                lfo4 = reso_lfo
            else:
                lfo5 = reso_lfo
        if lfo5 is None and D(0xBDC73FBB) < 0.3:
            v["osc1.source"] = "square"
            v["osc1.width"] = hexf(F(40))
            lfo5 = ("osc1Width", lin(0.2, 4.8, D(0x7E92CD76)), lin(0.1, 0.2, D(0x435C632D)))
        if k == 0:
            amp = (F(0.001), lin(0.2, 0.6, e2), lin(0.3, 0.65, e3), lin(0.04, 0.16, e1))
        else:
            amp = (lin(0.001, 0.049, e1), F(0.5), lin(0.6, 0.35, e2), lin(0.1, 0.5, e3))
    if D(0x20FC49A9) < 0.45:
        amount = lin(20, 40, D(0xA65AAD13)) if D(0xE58F1F64) < 0.7 else -lin(20, 30, D(0xA65AAD13))
        v["route"] = "env2 aReso " + hexf(amount)
    else:
        v["route"] = "-"
    if D(0x68E442CE) < 0.35:
        if D(0x2DB71085) < 0.4:
            rate, amount = lin(2, 6, D(0xB30C746F)), lin(20, 25, D(0xEE42A6B0))
        else:
            rate, amount = lin(0.05, 0.55, D(0xB30C746F)), lin(12, 23, D(0xEE42A6B0))
    else:
        rate, amount = F(0), F(0)
    v["filter_lfo_rate"] = hexf(rate)
    v["filter_lfo_amount"] = hexf(F(0) if k == 11 else amount)
    for name, lfo in (("lfo4", lfo4), ("lfo5", lfo5)):
        v[name] = "-" if lfo is None else "%s %s %s" % (lfo[0], hexf(lfo[1]), hexf(lfo[2]))
    v["amp"] = " ".join(hexf(x) for x in amp)
    if k == 0:
        v["glide"] = hexf(lin(0.02, 0.08, e4) if D(0x4C61FACC) < 0.5 else F(0))
        v["vibrato_depth"] = hexf(F(0))
        v["analog_amount"] = hexf(lin(0.3, 0.7, D(0x0479C1AF)))
    else:
        v["glide"] = hexf(lin(0.03, 0.15, D(0x1BE653D7)) if k == 1 else F(0))
        v["vibrato_depth"] = hexf(lin(0.1, 0.2, e4) if k == 1 and D(0x4C61FACC) < 0.4 else F(0))
        v["analog_amount"] = hexf(lin(0.05, 0.95, D(0x0479C1AF)))
    # None of the adjectives of these kinds is "Inverse": the draw alone decides.
    v["invert_envs"] = "1" if D(0x0D57FF01) < 0.08 else "0"
    return [("pa %d %d %s" % (k, j, name), value) for name, value in sorted(v.items())]


def main():
    lines = families()
    for k in (0, 1, 11):
        for j in range(4):
            lines += pure_analog(k, j)
    for key, value in lines:
        print(key, value, sep="\t")


main()
