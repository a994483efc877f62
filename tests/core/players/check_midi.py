"""Checks a Standard MIDI File the program wrote, with tools of other authors.

usage: check_midi.py FILE MIN_SECONDS MAX_EXTRA_SECONDS WORKDIR [render] [exact]

- mido loads it: type 1, 480 ticks, every track named, a tempo, time and key signature
  and a marker in the first track, program and pan at tick 0 of every other track (but
  those on the percussion channel, which have none), and
  every note on closed later by a note off of its channel and key;
- its length lies between MIN_SECONDS and MIN_SECONDS plus the longest note (plus
  MAX_EXTRA_SECONDS); with "exact", it is MIN_SECONDS to the millisecond;
- a raw walk of the bytes finds exact chunk lengths and a status byte on every event;
- midicsv reads it and counts the same notes;
- with "render": fluidsynth and timidity render it to WAVs whose length (soxi) covers the
  file and whose level is audible.
Prints "ok" and exits 0, or prints what failed and exits 1.
"""
import math
import os
import struct
import subprocess
import sys
import wave

import mido


def fail(msg):
    print(msg)
    sys.exit(1)


def vlq(data, i):
    value = 0
    while True:
        b = data[i]
        i += 1
        value = (value << 7) | (b & 0x7F)
        if b < 0x80:
            return value, i


def byte_walk(data):
    if data[:4] != b"MThd" or struct.unpack(">I", data[4:8])[0] != 6:
        fail("bad header")
    fmt, ntracks, division = struct.unpack(">HHH", data[8:14])
    if fmt != 1 or division != 480:
        fail("header says format %d, division %d" % (fmt, division))
    i = 14
    notes = 0
    for t in range(ntracks):
        if data[i:i + 4] != b"MTrk":
            fail("track %d: no MTrk" % t)
        length = struct.unpack(">I", data[i + 4:i + 8])[0]
        j = i + 8
        end = j + length
        ended = False
        while j < end:
            _, j = vlq(data, j)
            status = data[j]
            if status < 0x80:
                fail("track %d: running status at byte %d" % (t, j))
            j += 1
            if status == 0xFF:
                kind = data[j]
                n, j = vlq(data, j + 1)
                j += n
                if kind == 0x2F:
                    ended = True
                    if j != end:
                        fail("track %d: end of track before the chunk's end" % t)
            elif status >> 4 in (0xC, 0xD):
                j += 1
            else:
                if status >> 4 == 0x9:
                    notes += 1
                j += 2
        if j != end or not ended:
            fail("track %d: chunk length %d does not match its events" % (t, length))
        i = end
    if i != len(data):
        fail("bytes after the last track")
    return ntracks, notes


def wav_check(path, min_seconds, name):
    out = subprocess.run(["soxi", "-D", path], capture_output=True, text=True)
    if out.returncode != 0:
        fail("%s: soxi failed: %s" % (name, out.stderr))
    seconds = float(out.stdout)
    if seconds < min_seconds - 0.5:
        fail("%s: %.2f s rendered, expected at least %.2f" % (name, seconds, min_seconds))
    with wave.open(path) as w:
        frames = w.readframes(w.getnframes())
        width = w.getsampwidth()
    if width != 2:
        fail("%s: %d-byte samples" % (name, width))
    count = len(frames) // 2
    samples = struct.unpack("<%dh" % count, frames[: count * 2])
    rms = math.sqrt(sum(s * s for s in samples[::7]) / max(1, len(samples[::7]))) / 32768.0
    if rms < 0.001:
        fail("%s: silent (rms %.6f)" % (name, rms))


def main():
    path, min_seconds, extra, workdir = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    flags = set(sys.argv[5:])
    render = "render" in flags
    exact = "exact" in flags
    data = open(path, "rb").read()
    ntracks, raw_notes = byte_walk(data)

    mid = mido.MidiFile(path)
    if mid.type != 1 or mid.ticks_per_beat != 480 or len(mid.tracks) != ntracks:
        fail("mido: type %d, %d ticks, %d tracks" % (mid.type, mid.ticks_per_beat, len(mid.tracks)))
    conductor = mid.tracks[0]
    kinds = [m.type for m in conductor]
    for k in ("track_name", "set_tempo", "time_signature", "key_signature", "marker"):
        if k not in kinds:
            fail("conductor has no %s" % k)
    tempo = next(m.tempo for m in conductor if m.type == "set_tempo")
    longest = 0.0
    notes = 0
    for t, track in enumerate(mid.tracks):
        if not track or track[0].type != "track_name":
            fail("track %d has no name" % t)
        if t == 0:
            continue
        tick = 0
        seen_program = seen_pan = False
        open_notes = {}
        for m in track:
            tick += m.time
            if m.type == "program_change" and tick == 0:
                seen_program = True
            if m.type == "control_change" and m.control == 10 and tick == 0:
                seen_pan = True
            if m.type == "note_on" and m.velocity > 0:
                notes += 1
                open_notes.setdefault((m.channel, m.note), []).append(tick)
            elif m.type == "note_off" or (m.type == "note_on" and m.velocity == 0):
                starts = open_notes.get((m.channel, m.note))
                if not starts:
                    fail("track %d: note off without a note on at tick %d" % (t, tick))
                start = starts.pop(0)
                longest = max(longest, mido.tick2second(tick - start, 480, tempo))
        percussion = all(m.channel == 9 for m in track if hasattr(m, "channel"))
        if not percussion and not (seen_program and seen_pan):
            fail("track %d: no program or pan at tick 0" % t)
        left = sum(len(v) for v in open_notes.values())
        if left:
            fail("track %d: %d notes never closed" % (t, left))
    if notes != raw_notes:
        fail("mido counts %d notes, the byte walk %d" % (notes, raw_notes))
    length = mid.length
    if exact and abs(length - min_seconds) > 1e-3:
        fail("length %.4f s, expected %.4f" % (length, min_seconds))
    if not (min_seconds - 1e-6 <= length <= min_seconds + longest + extra + 1e-6):
        fail("length %.3f s outside %.3f .. %.3f" % (length, min_seconds, min_seconds + longest + extra))

    csv = subprocess.run(["midicsv", path], capture_output=True, text=True)
    if csv.returncode != 0:
        fail("midicsv: %s" % csv.stderr)
    csv_notes = sum(1 for line in csv.stdout.splitlines()
                    if line.split(", ")[2:3] == ["Note_on_c"] and line.split(", ")[-1].strip() != "0")
    if csv_notes != notes:
        fail("midicsv counts %d notes, mido %d" % (csv_notes, notes))

    if render:
        fluid = os.path.join(workdir, "fluid.wav")
        r = subprocess.run(["fluidsynth", "-ni", "-F", fluid, "-r", "44100",
                            "/usr/share/sounds/sf2/FluidR3_GM.sf2", path], capture_output=True, text=True)
        if r.returncode != 0:
            fail("fluidsynth: %s" % r.stderr)
        wav_check(fluid, length, "fluidsynth")
        tim = os.path.join(workdir, "timidity.wav")
        r = subprocess.run(["timidity", "-x", "soundfont /usr/share/sounds/sf2/TimGM6mb.sf2", "-Ow", "-o", tim, path],
                           capture_output=True, text=True)
        if r.returncode != 0:
            fail("timidity: %s %s" % (r.stdout, r.stderr))
        wav_check(tim, length, "timidity")
    print("ok")


main()
