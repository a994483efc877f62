#!/usr/bin/env python3
"""An independent walk of a SoundFont's preset-data records, written from the zone rules
rather than from the C++ builder, for checking it on real files.

    sf_zone_walk.py FILE

Prints one line per preset header (the terminal one excepted), in file order:
    INDEX ZONES DISTINCT_SAMPLES POOL_LENGTH
POOL_LENGTH is the pool's sample count (each sample followed by four zeros) when every used
sample is 16-bit PCM, and "-" when the preset uses Ogg Vorbis samples (their decoded length
needs a decoder). A preset without playable zones prints 0 0 0.
"""
import struct
import sys

RECORD = {"phdr": 38, "pbag": 4, "pgen": 4, "pmod": 10, "imod": 10, "inst": 22, "ibag": 4, "igen": 4, "shdr": 46}


def chunks(data, pos, end):
    """(id, data_start, size) of each chunk in [pos, end), tolerating a missing pad byte."""
    while pos + 8 <= end:
        cid = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        yield cid, pos + 8, size
        nxt = pos + 8 + size
        if size % 2:
            def plausible(q):
                return q + 8 <= end and all(0x20 <= c <= 0x7E for c in data[q:q + 4]) and \
                    q + 8 + struct.unpack_from("<I", data, q + 4)[0] <= end
            nxt = nxt if (not plausible(nxt + 1) and plausible(nxt)) else nxt + 1
        pos = nxt


def hydra(data):
    riff_end = min(struct.unpack_from("<I", data, 4)[0] + 8, len(data))
    pdta, smpl_size = {}, 0
    for cid, start, size in chunks(data, 12, riff_end):
        if cid != b"LIST":
            continue
        ltype = data[start:start + 4]
        for sid, sstart, ssize in chunks(data, start + 4, min(start + size, riff_end)):
            if ltype == b"pdta":
                pdta[sid.decode("latin-1")] = data[sstart:sstart + ssize]
            elif ltype == b"sdta" and sid == b"smpl":
                smpl_size = min(ssize, len(data) - sstart)
    return {k: [v[i:i + RECORD[k]] for i in range(0, len(v) - RECORD[k] + 1, RECORD[k])]
            for k, v in pdta.items() if k in RECORD}, smpl_size


def u16(r, at):
    return struct.unpack_from("<H", r, at)[0]


def zone_gens(bags, b, gens):
    begin = min(u16(bags[b], 0), len(gens))
    end = min(u16(bags[b + 1], 0), len(gens)) if b + 1 < len(bags) else len(gens)
    out = {}
    for g in gens[begin:max(begin, end)]:
        op, amount = u16(g, 0), u16(g, 2)
        if op < 61:
            out[op] = amount if op in (41, 43, 44, 53) else struct.unpack("<h", struct.pack("<H", amount))[0]
    return out


def walk(h, smpl_size, index):
    phdr, pbag, pgen = h["phdr"], h["pbag"], h["pgen"]
    inst, ibag, igen, shdr = h["inst"], h["ibag"], h["igen"], h["shdr"]
    end = min(u16(phdr[index + 1], 24), len(pbag))
    begin = min(u16(phdr[index], 24), end)
    zones, used, pcm_only = 0, {}, True
    pglobal = {}
    for pb in range(begin, end):
        pz = zone_gens(pbag, pb, pgen)
        if 41 not in pz:
            if pb == begin:
                pglobal = pz
            continue
        pcomb = dict(pglobal)
        pcomb.update(pz)
        i = pcomb[41]
        if i + 1 >= len(inst):
            continue
        iend = min(u16(inst[i + 1], 20), len(ibag))
        ibegin = min(u16(inst[i], 20), iend)
        iglobal = {}
        for ib in range(ibegin, iend):
            iz = zone_gens(ibag, ib, igen)
            if 53 not in iz:
                if ib == ibegin:
                    iglobal = iz
                continue
            z = {43: 127 << 8, 44: 127 << 8}
            z.update(iglobal)
            z.update(iz)
            empty = False
            for op in (43, 44):
                lo, hi = z[op] & 0xFF, (z[op] >> 8) & 0xFF
                if op in pcomb:
                    lo, hi = max(lo, pcomb[op] & 0xFF), min(hi, (pcomb[op] >> 8) & 0xFF)
                else:
                    hi = min(hi, 127)
                empty = empty or lo > hi
            if empty:
                continue
            s = z[53]
            if not (s + 1 < len(shdr) or (len(shdr) == 1 and s == 0)):
                continue
            start, stop = struct.unpack_from("<II", shdr[s], 20)
            stype = u16(shdr[s], 44)
            if stype & 0x8000:
                continue
            if s not in used:
                if stype & 0x10:
                    if not (start < stop <= smpl_size):
                        continue
                    used[s] = None
                    pcm_only = False
                else:
                    if not (start < stop and 2 * stop <= smpl_size):
                        continue
                    used[s] = stop - start
            zones += 1
    if zones == 0:
        return "0 0 0"
    pool = str(sum(n + 4 for n in used.values())) if pcm_only else "-"
    return "%d %d %s" % (zones, len(used), pool)


def main():
    data = open(sys.argv[1], "rb").read()
    h, smpl_size = hydra(data)
    for index in range(len(h["phdr"]) - 1):
        print(index, walk(h, smpl_size, index))


if __name__ == "__main__":
    main()
