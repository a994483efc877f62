#!/usr/bin/env python3
"""An independent model of the SQ-80 voice table's draws, for the C++ tests to compare with.

    sq80_model.py draws STATE COUNT    the COUNT SplitMix64 draws from STATE, one per line
    sq80_model.py voices INIT.json N   the first N voices of each category as a JSON array of
                                       {"name", "category", "params"}, the params built on the
                                       initial patch read from INIT.json, before the effect
                                       floors, the FM check and the levelling

Every 32-bit float operation is done in double and rounded to 32 bits, which gives the
correctly rounded float result for these operands.
"""
import json
import struct
import sys

MASK = (1 << 64) - 1


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def splitmix(state):
    state = (state + 0x9E3779B97F4A7C15) & MASK
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return state, z ^ (z >> 31)


class Draws:
    def __init__(self, state):
        self.state = state
        self.count = 0

    def z(self):
        self.state, out = splitmix(self.state)
        self.count += 1
        return out

    def u(self):
        return f32(f32(self.z() % 10000) / f32(10000.0))

    def p(self):
        return self.z() % 100

    def range(self, low, high):
        lo, hi = f32(low), f32(high)
        span = f32(hi - lo)
        return f32(lo + f32(span * self.u()))


WAVES = ("SAW,BELL,SINE,SQUARE,PULSE,NOISE 1,NOISE 2,NOISE 3,BASS,PIANO,EL PNO,VOICE 1,VOICE 2,KICK,REED,"
         "ORGAN,SYNTH 1,SYNTH 2,SYNTH 3,FORMT 1,FORMT 2,FORMT 3,FORMT 4,FORMT 5,PULSE 2,SQR 2,4 OCTS,PRIME,"
         "BASS 2,E PNO 2,OCTAVE,OCT+5,SAW 2,TRIANG,REED 2,REED 3,GRIT 1,GRIT 2,GRIT 3,GLINT 1,GLINT 2,GLINT 3,"
         "CLAV,BRASS,STRING,DIGIT 1,DIGIT 2,BELL 2,ALIEN,BREATH,VOICE 3,STEAM,METAL,CHIME,BOWING,PICK 1,PICK 2,"
         "MALLET,SLAP,PLINK,PLUCK,PLUNK,CLICK,CHIFF,THUMP,LOGDRM,KICK 2,SNARE,TOMTOM,HI HAT,DRUMS 1,DRUMS 2,"
         "DRUMS 3,DRUMS 4,DRUMS 5").split(",")
assert len(WAVES) == 75
T = [0, 1, 2, 3, 4] + list(range(8, 13)) + list(range(14, 54))
assert len(T) == 50
B = [0, 16, 33]
WORDS = [
    "Warm Bright Soft Glass Dark Air Silk Velvet Crystal Dusty Mellow Amber".split(),
    "Wide Huge Spread Neon Hyper Cosmic Turbo Silver Northern Endless".split(),
    "Hybrid Twin Dual Mosaic Prism Blend Fusion Split Layered Tandem".split(),
]
BASIC = ["saw", "square", "triangle", "sine"]


def seed(category):
    return (((category + 1) * 0x9E3779B9) ^ 0x53513830564F4C) & MASK


def title(text):
    return " ".join(piece[:1].upper() + piece[1:].lower() for piece in text.split(" "))


def envelopes(params, a, d, s, r):
    common = dict(delay=0.0, hold=0.0, attackCurve=0.0, decayCurve=0.0, releaseCurve=0.0, quantize=0.0,
                  legato=False, reset=False, freerun=False, invert=False, envLoop="off",
                  stageLoop="delayAttack", level=128.0, velCurve=0.0)
    e1 = dict(common, attack=a, decay=d, sustain=s, release=r, velEnv=32.0)
    e2 = dict(common, attack=max(f32(f32(0.6) * a), f32(0.001)), decay=max(f32(f32(1.4) * d), f32(0.05)),
              sustain=0.0, release=min(r, f32(0.6)), velEnv=0.0)
    params["envs"][0].update(e1)
    params["envs"][1].update(e2)


def filter_stage(params, dr, k, cutoff, reso, env_amt):
    d = params["dfilter"]
    d["kind"] = ["lpLdr24", "lpLdr12", "lpFat24", "lpFat12", "lpMs20", "lpStn12", "lp3Ler", "semLpBpHp"][dr.z() & 7]
    d.update(on=True, cutoff=min(max(cutoff, 20.0), 120.0), reso=min(max(reso, 0.0), 60.0), envAmt=env_amt,
             lfoAmt=0.0, level=64.0)
    d["keytrack"] = dr.range(30, 100)
    d["morphDrive"] = dr.range(0, 30)
    a = params["afilter"]
    a["model"] = ["mini", "sem", "acid", "arp"][dr.z() & 3]
    a["on"] = True
    a["preDrive"] = dr.range(8, 48)
    a["cutoff"] = dr.range(96, 124)
    a["reso"] = dr.range(0, 28)
    a.update(envAmt=0.0, lfoAmt=0.0, keytrack=100.0)
    params["mods"] = [dict(source="env2", dest="cutoff", amount=env_amt),
                      dict(source="pitchbend", dest="pitch", amount=1.0),
                      dict(source="polyat", dest="cutoff", amount=24.0)]
    lfo = dict(rate=4.0, wave="Sine", dest="cutoff", amount=0.0, delay=0.0, fadeIn=0.0, phase=0.0, level=1.0,
               trigSync="poly", oneShot=False, quantize=0.0, smooth=0.0, sync=False, div=10.0, midiTempo=False,
               steps=8.0, semiLock=False, stepValues=[])
    lfo["rate"] = dr.range(0.15, 0.7)
    lfo["amount"] = dr.range(60, 150)
    lfo["fadeIn"] = dr.range(0.4, 1.2)
    params["lfos"][0] = lfo
    if k >= 60:
        params["lfos"][2].update(rate=5.0, wave="Sine", dest="off", level=1.0)
        params["vca"]["lfo3Amount"] = 8.0
        params["mods"].append(dict(source="modwheel", dest="vcaLfo3", amount=40.0))
    else:
        params["mods"].append(dict(source="modwheel", dest="cutoff", amount=40.0))


def effects_stage(params, dr):
    fx = params["fx"]
    fx["chorusOn"] = dr.p() < 70
    fx["chorusMode"] = ["classic", "junoi", "ensemble"][dr.z() % 3]
    fx["chorusDepth"] = dr.range(30, 70)
    fx["chorusRate"] = dr.range(0.2, 1.2)
    fx["chorusMix"] = dr.range(20, 45)
    fx["reverbOn"] = True
    fx["reverbType"] = ["plate", "hall", "room"][dr.z() % 3]
    fx["reverbTime"] = dr.range(1.4, 3.2)
    fx["reverbSize"] = dr.range(72, 96)
    fx["reverbMix"] = dr.range(18, 34)
    fx["reverbPredelay"] = dr.range(8, 28)
    fx["reverbDiffusion"] = dr.range(60, 78)
    fx["reverbWidth"] = 100.0
    fx["reverbTone"] = dr.range(45, 75)
    fx["reverbHiDamp"] = dr.range(35, 68)
    fx["reverbLoDamp"] = dr.range(20, 40)
    if dr.p() <= 32:
        fx["delayOn"] = True
        fx["delayTime"] = dr.range(0.22, 0.44)
        fx["delayFeedback"] = dr.range(20, 45)
        fx["delayMix"] = dr.range(10, 22)
        fx["delayPan"] = "bounce"


def osc(params, n, **values):
    o = params["oscs"][n - 1]
    o.update(on=True, width=64.0, initialLevel=128.0, envLevel=0.0, octave=0, tune=0.0, ratio=0.0)
    o.update(values)
    return o


def wave(i):
    return dict(source="wt:%d" % (451 + i), wtName=WAVES[i])


def basic(z):
    return dict(source=BASIC[z & 3], wtName="")


def oscillators(params, dr, category, k, first):
    b = B[category]
    if category == 0:
        pan0 = dr.range(0.34, 0.46)
        osc(params, 1, level=1.0, pan=pan0, **wave(first))
        o2 = osc(params, 2, pan=f32(1.0 - pan0), **basic(dr.z()))
        o2["level"] = dr.range(0.35, 0.7)
        o2["tune"] = dr.range(-11, 11)
        o3 = osc(params, 3, pan=0.5)
        if dr.p() < 50:
            o3.update(wave(T[(48 * k + b + 3) % 50]))
            o3["octave"] = [0, 0, -1, 1][dr.z() & 3]
            o3["level"] = dr.range(0.25, 0.5)
            o3["tune"] = dr.range(-9, 9)
        else:
            o3.update(basic(dr.z()))
            o3["octave"] = 0 if dr.z() & 1 == 0 else -1
            o3["level"] = dr.range(0.2, 0.45)
            o3["tune"] = dr.range(-7, 7)
    elif category == 1:
        o4 = osc(params, 4, level=1.0, pan=0.5, **wave(first))
        o4["superMix"] = dr.range(0.35, 0.7)
        o4["superDetune"] = dr.range(0.25, 0.72)
        if dr.p() <= 34:
            o5 = osc(params, 5, octave=-1, pan=0.5, **wave(first))
            o5["level"] = dr.range(0.3, 0.5)
            o5["superDetune"] = dr.range(0.1, 0.4)
            o5["superMix"] = dr.range(0.2, 0.45)
        if dr.p() <= 19:
            o6 = osc(params, 6, **wave(T[(60 * k + b + 7) % 50]))
            o6["pan"] = f32(0.3) if dr.z() & 1 == 0 else f32(0.7)
            o6["level"] = dr.range(0.22, 0.4)
            o6["octave"] = 0 if dr.z() & 1 == 0 else 1
            o6["tune"] = dr.range(-6, 6)
            o6["superMix"] = dr.range(0.2, 0.4)
            o6["superDetune"] = dr.range(0.15, 0.5)
    else:
        pan0 = dr.range(0.35, 0.45)
        osc(params, 1, level=f32(0.85), pan=pan0, **wave(first))
        o2 = osc(params, 2, pan=f32(1.0 - pan0), **basic(dr.z()))
        o2["level"] = dr.range(0.3, 0.6)
        o2["tune"] = dr.range(-10, 10)
        o4 = osc(params, 4, **wave(T[(54 * k + b + 11) % 50]))
        o4["pan"] = f32(0.32) if dr.z() & 1 == 0 else f32(0.68)
        o4["level"] = dr.range(0.5, 0.8)
        o4["octave"] = [0, 0, -1][dr.z() % 3]
        o4["tune"] = dr.range(-8, 8)
        o4["superMix"] = dr.range(0.3, 0.6)
        o4["superDetune"] = dr.range(0.2, 0.6)
        if dr.p() <= 39:
            o5 = osc(params, 5, octave=1, pan=0.5, **wave(T[(66 * k + b + 19) % 50]))
            o5["level"] = dr.range(0.25, 0.45)
            o5["superMix"] = dr.range(0.2, 0.4)
            o5["superDetune"] = dr.range(0.1, 0.35)


ENVELOPE_CLASSES = [
    ((0.002, 0.02), (0.35, 1.1), (0.0, 0.25), (0.25, 0.9)),
    ((0.02, 0.25), (0.3, 1.0), (0.45, 0.85), (0.4, 1.4)),
    ((0.25, 0.9), (0.6, 1.6), (0.6, 0.9), (1.0, 2.2)),
]


def voice(init, category, k, dr):
    params = json.loads(json.dumps(init))
    params.update(fmOn=False, ringOn=False, algorithm=0, voices=8, modIndex=0.0, ringAmount=0.0, finalGain=1.0,
                  level=64.0, pan=0.5)
    params["analog"] = dr.range(0, 0.35)
    for o in params["oscs"]:
        o["on"] = False
        o["level"] = 0.0
    first = T[(37 * k + 5 * category + B[category]) % 50]
    p = dr.p()
    cls = ENVELOPE_CLASSES[0 if p < 35 else 1 if p < 75 else 2]
    a, d, s, r = (dr.range(*bounds) for bounds in cls)
    envelopes(params, a, d, s, r)
    cutoff = dr.range(52, 108)
    reso = dr.range(6, 46)
    env_amt = dr.range(16, 46)
    filter_stage(params, dr, k, cutoff, reso, env_amt)
    effects_stage(params, dr)
    oscillators(params, dr, category, k, first)
    words = WORDS[category]
    name = words[dr.z() % len(words)] + " " + title(WAVES[first])
    return dict(name=name, category=category, params=params)


def unique(names):
    taken, out = set(), []
    suffixes = "II III IV V VI VII VIII IX X XI XII XIII".split()
    for name in names:
        if name in taken:
            candidates = [name + " " + s for s in suffixes]
            n = 14
            chosen = next((c for c in candidates if c not in taken), None)
            while chosen is None:
                if name + " " + str(n) not in taken:
                    chosen = name + " " + str(n)
                n += 1
            name = chosen
        taken.add(name)
        out.append(name)
    return out


def main():
    if sys.argv[1] == "draws":
        state = int(sys.argv[2], 0)
        for _ in range(int(sys.argv[3])):
            state, z = splitmix(state)
            print(z)
        return
    with open(sys.argv[2], encoding="utf-8") as f:
        init = json.load(f)
    count = int(sys.argv[3])
    voices = []
    for category in range(3):
        dr = Draws(seed(category))
        voices.extend(voice(init, category, k, dr) for k in range(count))
    # Names repeat only within a category, whose first voices come first in table order.
    names = unique([v["name"] for v in voices])
    for v, name in zip(voices, names):
        v["name"] = name
    json.dump(voices, sys.stdout)


if __name__ == "__main__":
    main()
