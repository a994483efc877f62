#!/usr/bin/env python3
"""An independent maker of the 500 factory step sequences, written from the generator's
description rather than from its code, for the bank test to compare with.

It reads the genre table from the program's data file (the only input the generator has),
runs the same SplitMix64 streams with every 32-bit float operation rounded to float, and
prints, for every sequence, its header and each step of its eight tracks with the floats as
their 32-bit patterns:

    seq K NAME|GENRE|enabled|division|swing_bits|direction|origin
    track K T on length
    step K T S on note velocity gate chance ratchet nudge modValue
"""
import math
import re
import struct
import sys

MASK = (1 << 64) - 1


def f32(x):
    """x rounded to the nearest 32-bit float (as a Python float)."""
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


class Stream:
    def __init__(self, state):
        self.state = state

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def u(self):
        return f32((self.next() >> 40) * 2.0 ** -24)

    def pick(self, n):
        return min(int(f32(self.u() * n)), n - 1)


def round_away(x):
    return math.copysign(math.floor(abs(x) + 0.5), x)


def read_table(path):
    text = open(path, encoding='utf-8').read()
    blocks = {}
    for m in re.finditer(r'namespace (?!moravox\b)(\w+) \{\n(.*?)\n\}  // namespace \1', text, re.S):
        body = m.group(2)

        def ints(name):
            mm = re.search(r'\b' + name + r'\[\] = \{([^}]*)\}', body)
            return [int(v) for v in mm.group(1).split(',')] if mm else []

        def pats(name):
            mm = re.search(r'\b' + name + r'\[\] = \{(.*?)\};', body, re.S)
            return re.findall(r'steps\("([x.]+)"\)', mm.group(1)) if mm else []

        def words(name):
            mm = re.search(r'\b' + name + r' = \{([^}]*)\}', body)
            return re.findall(r'"([^"]*)"', mm.group(1))

        blocks[m.group(1)] = dict(scale=ints('scale'), main=pats('main_patterns'), accents=pats('accent_patterns'),
                                  lengths=ints('track_lengths'), poly=ints('polymeter_lengths'),
                                  first=words('first_words'), second=words('second_words'))
    rows = []
    table = text[text.index('kRows[] = {'):]
    for m in re.finditer(r'\{"([^"]+)", MelodyStyle::(\w+), (\d+), ([\d.]+)f, ([\d.]+)f, ([\d.]+)f, ([\d.]+)f, '
                         r'([\d.]+)f, ([\d.]+)f,\s+(\w+)::scale', table):
        name, style, division, swing, gmin, gmax, ratchet, nudge, chance, block = m.groups()
        row = dict(blocks[block])
        row.update(name=name, style=style, division=int(division), swing=f32(float(swing)), gmin=f32(float(gmin)),
                   gmax=f32(float(gmax)), ratchet=f32(float(ratchet)), nudge=f32(float(nudge)),
                   chance=f32(float(chance)))
        rows.append(row)
    assert len(rows) == 20, len(rows)
    return rows


def default_step():
    return dict(on=False, note=0.0, velocity=f32(0.8), gate=60.0, chance=100.0, ratchet=1.0, nudge=0.0, mod=0.0)


def make(row, g, i):
    scale = row['scale']
    n = len(scale)

    def sn(d):
        q = d // n  # Python's // is floor division
        return 12 * q + scale[d - q * n]

    def fold(x):
        while x > 24:
            x -= 12
        while x < -24:
            x += 12
        return x

    seed = ((g + 1) << 32) ^ 0x9E3779B97F4A7C15
    r = Stream((((i + 1) * 0xBF58476D1CE4E5B9) & MASK) ^ seed)
    tracks = [dict(on=False, length=16, steps=[default_step() for _ in range(64)]) for _ in range(8)]

    L = row['lengths'][r.pick(len(row['lengths']))]
    A = row['main'][r.pick(len(row['main']))]
    B = row['main'][r.pick(len(row['main']))]
    hit = [(A if j < 16 else B)[j % 16] == 'x' for j in range(L)]
    notes = [0] * L
    hits = [j for j in range(L) if hit[j]]
    style = row['style']
    if style == 'Riff':
        c = [12, 12, 7, 0][r.pick(4)]
        for j in hits:
            u = r.u()
            if j % 8 == 0 or u < f32(0.5):
                notes[j] = 0
            elif u < f32(0.72):
                notes[j] = c
            elif u < f32(0.85):
                notes[j] = sn(r.pick(4) + 1)
            else:
                notes[j] = sn(-(r.pick(2) + 1))
    elif style == 'Arpeggio':
        tones = [scale[0], sn(2), sn(4), sn(7)]
        order = r.pick(4)
        octaves = [1, 2][r.pick(2)]
        lst = tones + ([t + 12 for t in tones] if octaves == 2 else [])
        updown = lst + lst[-2:0:-1]
        for c, j in enumerate(hits):
            if order == 0:
                notes[j] = lst[c % len(lst)]
            elif order == 1:
                notes[j] = lst[len(lst) - 1 - c % len(lst)]
            elif order == 2:
                notes[j] = updown[c % len(updown)]
            else:
                notes[j] = 0 if c % 2 == 0 else lst[(c // 2 + 1) % len(lst)]
        if L > 16:
            shift = [sn(3), sn(-1), sn(5) - 12][r.pick(3)]
            for j in range(16, L):
                notes[j] += shift
    elif style == 'Walk':
        d = 0
        for j in hits:
            u = r.u()
            if u < f32(0.3):
                d -= 1
            elif u < f32(0.6):
                d += 1
            elif u < f32(0.72):
                d += 2
            elif u < f32(0.84):
                d -= 2
            d = max(-4, min(9, d))
            notes[j] = sn(d)
            if row['name'] == 'Acid' and r.u() < f32(0.22):
                notes[j] += 12
    else:
        base = [0, 0, sn(2), sn(4)][r.pick(4)]
        for j in hits:
            notes[j] = base + 7 if r.u() < f32(0.18) else base
    notes = [fold(x) for x in notes]

    shape = ['none', 'none', 'rising', 'falling', 'alternating', 'random'][r.pick(6)]

    def clamp(x, lo, hi):
        return max(lo, min(hi, x))

    t0 = tracks[0]
    t0['on'] = True
    t0['length'] = L
    D = f32(max(L, 2) - 1)
    for j in range(L):
        uv = r.u()
        ug = r.u()
        if j % 4 == 0:
            vel = f32(f32(0.88) + f32(f32(1.0 - f32(0.88)) * uv))
        else:
            vel = f32(f32(0.6) + f32(f32(f32(0.84) - f32(0.6)) * uv))
        vel = clamp(vel, f32(0.05), 1.0)
        gate = clamp(f32(row['gmin'] + f32(f32(row['gmax'] - row['gmin']) * ug)), 5.0, 150.0)
        ratchet, nudge, chance = 1.0, 0.0, 100.0
        if hit[j]:
            if r.u() < row['ratchet']:
                ratchet = [2.0, 2.0, 3.0, 4.0][r.pick(4)]
            if row['nudge'] > 0 and j % 2 == 1:
                nudge = round_away(f32(r.u() * row['nudge']))
            if j % 4 != 0 and r.u() < row['chance']:
                chance = [50.0, 66.0, 75.0][r.pick(3)]
        if shape == 'none':
            mod = 0.0
        elif shape == 'rising':
            mod = f32(f32(2 * j / D) - 1.0)
        elif shape == 'falling':
            mod = f32(1.0 - f32(2 * j / D))
        elif shape == 'alternating':
            mod = f32(0.8) if j % 2 == 0 else f32(-0.8)
        else:
            mod = f32(round_away(f32(f32(f32(2.0 * r.u()) - 1.0) * 4.0)) * 0.25)
        t0['steps'][j] = dict(on=hit[j], note=float(notes[j]), velocity=vel, gate=gate, chance=chance,
                              ratchet=ratchet, nudge=nudge, mod=mod)

    if row['accents'] and r.u() < f32(0.8):
        pattern = row['accents'][r.pick(len(row['accents']))]
        note = float(fold([12, 7, 12, 24, sn(4)][r.pick(5)]))
        t1 = tracks[1]
        t1['on'] = True
        t1['length'] = 16
        for p in range(16):
            h = pattern[p] == 'x'
            uv = r.u()
            ug = r.u()
            vel = clamp(f32(f32(0.5) + f32(f32(f32(0.7) - f32(0.5)) * uv)), f32(0.05), 1.0)
            gate = clamp(f32(20.0 + f32(25.0 * ug)), 5.0, 150.0)
            ratchet = 1.0
            if h and row['name'] == 'Trap' and r.u() < f32(0.3):
                ratchet = [2.0, 3.0, 4.0][r.pick(3)]
            t1['steps'][p] = dict(on=h, note=note, velocity=vel, gate=gate, chance=100.0, ratchet=ratchet, nudge=0.0,
                                  mod=0.0)

    if row['poly'] and r.u() < f32(0.6):
        N = row['poly'][r.pick(len(row['poly']))]
        t2 = tracks[2]
        t2['on'] = True
        t2['length'] = N
        base = sn([2, 4, 7][r.pick(3)])
        gate = clamp(f32(20.0 + f32(30.0 * r.u())), 5.0, 150.0)
        t2['steps'][0] = dict(on=True, note=float(fold(base)), velocity=f32(0.55), gate=gate, chance=100.0,
                              ratchet=1.0, nudge=0.0, mod=0.0)
        if N >= 5:
            gate = clamp(f32(20.0 + f32(20.0 * r.u())), 5.0, 150.0)
            t2['steps'][N // 2] = dict(on=True, note=float(fold(base + 12)), velocity=f32(0.45), gate=gate,
                                       chance=100.0, ratchet=1.0, nudge=0.0, mod=0.0)

    direction = 'forward'
    if style == 'Arpeggio' and r.u() < f32(0.12):
        direction = 'pingpong'
    name = row['first'][i // 5] + ' ' + row['second'][i % 5]
    return name, direction, tracks


def main():
    rows = read_table(sys.argv[1])
    out = []
    for g, row in enumerate(rows):
        for i in range(25):
            k = g * 25 + i
            name, direction, tracks = make(row, g, i)
            out.append(f"seq {k} {name}|{row['name']}|true|{row['division']}|{bits(row['swing'])}|{direction}|factory")
            for t, tr in enumerate(tracks):
                out.append(f"track {k} {t} {'true' if tr['on'] else 'false'} {tr['length']}")
                for s, st in enumerate(tr['steps']):
                    vals = ' '.join(str(bits(st[key])) for key in
                                    ('note', 'velocity', 'gate', 'chance', 'ratchet', 'nudge', 'mod'))
                    out.append(f"step {k} {t} {s} {'true' if st['on'] else 'false'} {vals}")
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
