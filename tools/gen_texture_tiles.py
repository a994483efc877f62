#!/usr/bin/python3
"""Draws the texture tiles of the page's panel materials: 256x256 JPEG files that repeat
without a seam, because everything in them is made on a torus (noise whose lattice wraps,
cells whose distances wrap, weaves and ripples of whole periods). Each tile is then held to
its tone, so the plate's text colour stays readable on every part of it. Fixed seeds: a
rerun gives the same bytes.

    tools/gen_texture_tiles.py OUT_DIR        writes OUT_DIR/<id>.jpg for every texture (one under a name of its own)
"""
import sys
from pathlib import Path

import numpy as np
from PIL import Image

SIZE = 256
QUALITY = 95
BYTES_AT_MOST = 33 * 1024

_ax = np.arange(SIZE) / SIZE
U, V = np.meshgrid(_ax, _ax)          # 0..1, the tile's right edge meets its left

# The text colours the tones give a plate, and how far the tile's luminance may go for
# them: at least 4.5:1 against the mean and 3:1 against every 16x16 block, with a margin.
TEXT = {'pale': '#161A1F', 'mid': '#F4F0E8', 'dark': '#F2EFE9'}
MEAN_RATIO = 4.5 * 1.08
BLOCK_RATIO = 3.0 * 1.08
BLOCK = 16


def rgb(hex_text):
    h = hex_text.lstrip('#')
    return np.array([int(h[i:i + 2], 16) for i in (0, 2, 4)], dtype=float) / 255.0


def mix(a, b, t):
    t = np.asarray(t, dtype=float)
    return a * (1 - t[..., None]) + b * t[..., None]


def noise(rng, cells, u=U, v=V):
    """Smooth value noise of `cells` lattice cells per tile side; the lattice wraps."""
    grid = rng.random((cells, cells))
    gx = (u % 1.0) * cells
    gy = (v % 1.0) * cells
    ix = gx.astype(int) % cells
    iy = gy.astype(int) % cells
    fx = gx - np.floor(gx)
    fy = gy - np.floor(gy)
    fx = fx * fx * (3 - 2 * fx)
    fy = fy * fy * (3 - 2 * fy)
    jx = (ix + 1) % cells
    jy = (iy + 1) % cells
    top = grid[iy, ix] * (1 - fx) + grid[iy, jx] * fx
    bottom = grid[jy, ix] * (1 - fx) + grid[jy, jx] * fx
    return top * (1 - fy) + bottom * fy


def fbm(seed, base, octaves=4, u=U, v=V, gain=0.5):
    rng = np.random.RandomState(seed)
    total = np.zeros_like(U)
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        total += amp * noise(rng, base * 2 ** o, u, v)
        norm += amp
        amp *= gain
    return total / norm


def cells(seed, count):
    """Distances to the nearest and second-nearest of `count` points, wrapping round."""
    rng = np.random.RandomState(seed)
    pts = rng.random((count, 2))
    d1 = np.full(U.shape, 9.0)
    d2 = np.full(U.shape, 9.0)
    ident = np.zeros(U.shape, dtype=int)
    for k, (px, py) in enumerate(pts):
        dx = np.abs(U - px)
        dy = np.abs(V - py)
        d = np.hypot(np.minimum(dx, 1 - dx), np.minimum(dy, 1 - dy))
        closer = d < d1
        d2 = np.where(closer, d1, np.minimum(d2, d))
        ident = np.where(closer, k, ident)
        d1 = np.minimum(d1, d)
    return d1, d2, ident, rng.random(count)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


# ---- the textures ---------------------------------------------------------------------

def tan_leather():
    d1, d2, _, _ = cells(201, 260)
    crease = 1 - smoothstep(0.0, 0.012, d2 - d1)
    pebble = np.sqrt(np.clip(d1 * 22, 0, 1))
    tone = fbm(202, 4, 3)
    base = mix(rgb('#8a5a36'), rgb('#6e4426'), tone)
    shade = 1.0 - 0.18 * pebble - 0.35 * crease
    return base * shade[..., None]


def marble():
    warp = fbm(211, 3, 5)
    veins = np.abs(np.sin((U + V * 0.5 + warp * 1.6) * 2 * np.pi * 2))
    fine = np.abs(np.sin((U * 2 - V + fbm(212, 5, 4) * 2.2) * 2 * np.pi * 3))
    vein = (1 - smoothstep(0.0, 0.08, veins)) * 0.7 + (1 - smoothstep(0.0, 0.04, fine)) * 0.35
    cloud = fbm(213, 4, 3)
    base = mix(rgb('#f4f3f0'), rgb('#e2e2e0'), cloud)
    return mix(base, rgb('#8e9196'), np.clip(vein, 0, 1) * 0.8)


def weave(threads, u=U, v=V, twill=False):
    """Warp and weft of `threads` threads per tile: which lies on top, and each thread's roundness."""
    cu = (u * threads) % 1.0
    cv = (v * threads) % 1.0
    iu = (u * threads).astype(int)
    iv = (v * threads).astype(int)
    if twill:
        over = ((iu + iv) % 4) < 2
    else:
        over = ((iu + iv) % 2) == 0
    round_u = np.sin(cu * np.pi)
    round_v = np.sin(cv * np.pi)
    return over, round_u, round_v


def linen():
    over, ru, rv = weave(64)
    slub = fbm(221, 16, 2)
    thread = np.where(over, rv, ru)
    base = mix(rgb('#e9e1d0'), rgb('#d9cfb9'), slub)
    return base * (0.86 + 0.14 * thread)[..., None]


def black_suede():
    nap = fbm(231, 32, 3, gain=0.6)
    patches = fbm(232, 4, 3)
    base = mix(rgb('#1d1b1d'), rgb('#2b282a'), patches)
    return base * (0.88 + 0.24 * nap)[..., None]


def speckled_grey():
    base = mix(rgb('#d6d6d2'), rgb('#c9c9c4'), fbm(241, 8, 3))
    out = base.copy()
    for seed, count, size, colours in ((242, 90, 0.018, ('#7d7f82', '#a8a39a', '#5e6266')),
                                       (243, 220, 0.008, ('#8f9295', '#b9b2a6', '#6a6d70'))):
        d1, _, ident, pick = cells(seed, count)
        chip = 1 - smoothstep(size * 0.8, size, d1)
        palette = np.array([rgb(c) for c in colours])
        col = palette[(pick[ident] * len(colours)).astype(int) % len(colours)]
        out = mix(out, col, chip * (pick[ident] > 0.35))
    return out


def cork():
    d1, d2, ident, pick = cells(251, 700)
    granule = mix(rgb('#8c5c30'), rgb('#6a4322'), pick[ident])
    gap = 1 - smoothstep(0.0, 0.006, d2 - d1)
    pore = 1 - smoothstep(0.0, 0.004, d1)
    grain = fbm(252, 32, 2)
    return granule * (0.88 + 0.2 * grain - 0.35 * gap - 0.3 * pore)[..., None]


def bronze_patina():
    metal = mix(rgb('#3d2e1c'), rgb('#2a2016'), fbm(261, 6, 4))
    spots = smoothstep(0.52, 0.72, fbm(262, 4, 5))
    patina = mix(rgb('#1f3a32'), rgb('#2a4a3e'), fbm(263, 16, 3))
    pits = 1 - 0.25 * smoothstep(0.6, 0.8, fbm(264, 32, 2))
    return mix(metal, patina, spots * 0.85) * pits[..., None]


def charcoal_twill():
    uu = (U + V) % 1.0
    over, ru, rv = weave(48, U, V, twill=True)
    thread = np.where(over, rv, ru)
    diag = 0.5 + 0.5 * np.sin(uu * 2 * np.pi * 96)
    base = mix(rgb('#2c2e31'), rgb('#232528'), fbm(271, 8, 3))
    return base * (0.8 + 0.14 * thread + 0.1 * diag)[..., None]


def pale_concrete():
    base = mix(rgb('#d2cfc8'), rgb('#bdb9b1'), fbm(281, 5, 5, gain=0.55))
    d1, _, _, pick = cells(282, 120)
    pit = (1 - smoothstep(0.0, 0.006, d1)) * 0.4
    fine = fbm(283, 64, 2)
    return base * (0.94 + 0.08 * fine - pit)[..., None]


def brushed_metal():
    rng = np.random.RandomState(291)
    rows = rng.random(SIZE)
    streak = np.repeat(rows[:, None], SIZE, axis=1)
    long_grain = fbm(292, 2, 3, u=U, v=V * 64 % 1.0)
    grain = 0.6 * streak + 0.4 * long_grain
    base = mix(rgb('#d0d4d8'), rgb('#b3b8bd'), grain)
    return base * (0.97 + 0.05 * fbm(293, 4, 2))[..., None]


def grass():
    stripes = 0.5 + 0.5 * np.sign(np.sin(U * 2 * np.pi * 2)) * smoothstep(0.0, 0.06, np.abs(np.sin(U * 2 * np.pi * 2)))
    blades = fbm(301, 64, 2, u=U, v=V)
    clumps = fbm(302, 8, 3)
    base = mix(rgb('#1d3a16'), rgb('#2b4f1e'), stripes * 0.6 + clumps * 0.4)
    return base * (0.75 + 0.4 * blades)[..., None]


def rusted_metal():
    rust = mix(rgb('#7a3a1c'), rgb('#5a2a14'), fbm(311, 6, 5))
    flake = smoothstep(0.55, 0.7, fbm(312, 8, 4))
    steel = mix(rgb('#4a4845'), rgb('#3a3836'), fbm(313, 16, 2))
    pits = 1 - 0.3 * smoothstep(0.62, 0.78, fbm(314, 32, 2))
    return mix(rust, steel, flake * 0.7) * pits[..., None]


def sand():
    warp = fbm(321, 3, 4)
    ripple = 0.5 + 0.5 * np.sin((V * 12 + U * 2 + warp * 1.5) * 2 * np.pi)
    grains = fbm(322, 128, 1)
    base = mix(rgb('#e8d6ae'), rgb('#d6c08f'), ripple ** 1.5)
    return base * (0.94 + 0.1 * grains)[..., None]


def water():
    a = fbm(331, 4, 5)
    b = fbm(332, 6, 4, u=U + a * 0.3, v=V)
    caustic = 1 - smoothstep(0.0, 0.06, np.abs(b - 0.5))
    base = mix(rgb('#8fd0e2'), rgb('#5fb4cf'), a)
    return mix(base, rgb('#eafaff'), caustic * 0.6)


# The tile's file name: the id, but for one texture whose picture has a name of its own
# (web/src/materials.js maps it the same way).
TILE_FILES = {'speckled-grey': 'terrazzo'}


def tile_file(name):
    return TILE_FILES.get(name, name) + '.jpg'


# id → (drawing, tone); the tones are those of the page's texture table.
TEXTURES = {
    'tan-leather': (tan_leather, 'mid'),
    'marble': (marble, 'pale'),
    'linen': (linen, 'pale'),
    'black-suede': (black_suede, 'dark'),
    'speckled-grey': (speckled_grey, 'pale'),
    'cork': (cork, 'mid'),
    'bronze-patina': (bronze_patina, 'dark'),
    'charcoal-twill': (charcoal_twill, 'dark'),
    'pale-concrete': (pale_concrete, 'pale'),
    'brushed-metal': (brushed_metal, 'pale'),
    'grass': (grass, 'dark'),
    'rusted-metal': (rusted_metal, 'mid'),
    'sand': (sand, 'pale'),
    'water': (water, 'pale'),
}


# ---- readability ------------------------------------------------------------------------

def linear(c):
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def luminance(c):
    lin = linear(np.clip(c, 0, 1))
    return lin[..., 0] * 0.2126 + lin[..., 1] * 0.7152 + lin[..., 2] * 0.0722


def contrast(a, b):
    hi, lo = np.maximum(a, b), np.minimum(a, b)
    return (hi + 0.05) / (lo + 0.05)


def block_means(img):
    n = SIZE // BLOCK
    return img.reshape(n, BLOCK, n, BLOCK, 3).mean(axis=(1, 3))


def readable(img, tone):
    text = luminance(rgb(TEXT[tone]))
    return (contrast(text, luminance(img.mean(axis=(0, 1)))) >= MEAN_RATIO
            and contrast(text, luminance(block_means(img))).min() >= BLOCK_RATIO)


def hold_to_tone(img, tone):
    """Lightens a pale tile towards white, or darkens a mid or dark one, until its text reads."""
    img = np.clip(img, 0, 1)
    for _ in range(60):
        if readable(img, tone):
            return img
        img = img * 0.96 + 0.04 if tone == 'pale' else img * 0.96
    raise SystemExit(f'a tile of tone {tone} cannot be made readable')


def quiet_seams(img):
    """Turns the tile round its torus so the seams fall where neighbouring columns and rows
    differ least: the tile stays periodic, and its edges are no rougher than its inside."""
    for axis in (1, 0):
        steps = np.abs(np.roll(img, -1, axis=axis) - img).mean(axis=(0, 2) if axis == 1 else (1, 2))
        img = np.roll(img, -(int(np.argmin(steps)) + 1), axis=axis)
    return img


def save(img, path):
    data = np.round(np.clip(img, 0, 1) * 255).astype(np.uint8)
    picture = Image.fromarray(data, 'RGB')
    for quality in range(QUALITY, 40, -3):
        picture.save(path, 'JPEG', quality=quality, optimize=True, subsampling=2)
        if path.stat().st_size <= BYTES_AT_MOST:
            return
    raise SystemExit(f'{path.name} stays above {BYTES_AT_MOST} bytes')


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    out = Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, (draw, tone) in TEXTURES.items():
        save(quiet_seams(hold_to_tone(draw(), tone)), out / tile_file(name))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
