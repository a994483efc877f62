#!/usr/bin/python3
"""Draws the knob caps of the page's knob skins: 320x320 RGBA PNG files, one cap seen from
straight above, upright, transparent outside the cap. Every cap is a height field lit from
the upper left plus a colour map (spun metal, wood grain, gems, segment rings ...), drawn at
twice the size and reduced, from fixed seeds, so a rerun gives the same bytes.

    tools/gen_knob_pictures.py OUT_DIR        writes OUT_DIR/<id>.png for every cap
"""
import sys
from pathlib import Path

import numpy as np
from PIL import Image

SIZE = 320
OVER = 2                      # drawn at twice the size, then reduced
N = SIZE * OVER
RADIUS = 0.93                 # the cap's radius as a share of half the picture

# Normalised coordinates: x to the right, y downwards, the centre at 0, the picture's
# half-width 1. Angles are measured from twelve o'clock, clockwise.
_ax = (np.arange(N) + 0.5) / N * 2.0 - 1.0
X, Y = np.meshgrid(_ax, _ax)
R = np.hypot(X, Y) / RADIUS
THETA = np.arctan2(X, -Y)
LIGHT = np.array([-0.45, -0.6, 0.66])
LIGHT = LIGHT / np.linalg.norm(LIGHT)
HALF = LIGHT + np.array([0.0, 0.0, 1.0])
HALF = HALF / np.linalg.norm(HALF)


def rgb(hex_text):
    h = hex_text.lstrip('#')
    return np.array([int(h[i:i + 2], 16) for i in (0, 2, 4)], dtype=float) / 255.0


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def mix(a, b, t):
    t = np.asarray(t)[..., None] if np.ndim(t) else t
    return a * (1 - t) + b * t


def value_noise(rng, cells, x, y, periodic=True):
    """Smooth noise in 0..1 on a grid of cells x cells over the unit square (x, y in 0..1)."""
    grid = rng.random((cells + 1, cells + 1))
    if periodic:
        grid[cells, :] = grid[0, :]
        grid[:, cells] = grid[:, 0]
    gx = np.clip(x, 0, 1) * cells
    gy = np.clip(y, 0, 1) * cells
    ix = np.minimum(gx.astype(int), cells - 1)
    iy = np.minimum(gy.astype(int), cells - 1)
    fx = gx - ix
    fy = gy - iy
    fx = fx * fx * (3 - 2 * fx)
    fy = fy * fy * (3 - 2 * fy)
    a = grid[iy, ix]
    b = grid[iy, ix + 1]
    c = grid[iy + 1, ix]
    d = grid[iy + 1, ix + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def fbm(seed, x, y, base=4, octaves=4):
    rng = np.random.RandomState(seed)
    total = np.zeros_like(x)
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        total += amp * value_noise(rng, base * 2 ** o, x, y)
        norm += amp
        amp *= 0.5
    return total / norm


def worley(seed, count, x, y):
    """Distances to the nearest and second nearest of `count` random points (x, y in -1..1)."""
    rng = np.random.RandomState(seed)
    pts = rng.random((count, 2)) * 2.2 - 1.1
    d1 = np.full(x.shape, 9.0)
    d2 = np.full(x.shape, 9.0)
    for px, py in pts:
        d = np.hypot(x - px, y - py)
        d2 = np.where(d < d1, d1, np.minimum(d2, d))
        d1 = np.minimum(d1, d)
    return d1, d2


def uv():
    return (X + 1) / 2, (Y + 1) / 2


def bevel(r, top=0.0, edge=0.12, height=14.0):
    """A flat-topped cap whose rim rounds off over the outer `edge` of the radius."""
    t = np.clip((1 - r) / edge, 0, 1)
    return height * (top + (1 - top) * np.sqrt(1 - (1 - t) ** 2))


def shade(height, albedo, metal=0.0, gloss=24.0, specular=0.35, ambient=0.35, rough=None):
    """Lights a height field (pixels of the drawn picture) and colours it."""
    gy, gx = np.gradient(height * OVER / 2.0)
    nx, ny, nz = -gx, -gy, np.ones_like(gx)
    norm = np.sqrt(nx * nx + ny * ny + nz * nz)
    nx, ny, nz = nx / norm, ny / norm, nz / norm
    diffuse = np.clip(nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2], 0, 1)
    hdot = np.clip(nx * HALF[0] + ny * HALF[1] + nz * HALF[2], 0, 1)
    highlight = specular * hdot ** gloss
    if rough is not None:
        highlight = highlight * rough
    lit = albedo * (ambient + (1 - ambient) * diffuse)[..., None]
    tint = mix(np.ones(3), albedo, metal) if np.ndim(albedo) == 1 else mix(np.ones_like(albedo), albedo, metal)
    return lit + highlight[..., None] * tint


def spun(seed, amount=0.12):
    """Fine concentric grain of spun metal."""
    rng = np.random.RandomState(seed)
    rings = rng.random(N)
    idx = np.clip((R * N * 0.45).astype(int), 0, N - 1)
    return 1 - amount + amount * rings[idx]


def sheen(width=0.6):
    """The bright cross of light that spun metal shows, turned towards the light."""
    a = np.cos(2 * (THETA + np.pi / 4))
    return np.clip(a, 0, 1) ** 3 * width


def wood(seed, light, dark, rings=9.0):
    u, v = uv()
    warp = fbm(seed, u, v, base=3, octaves=4)
    grain = np.sin((X * rings + warp * 6.0) * np.pi) * 0.5 + 0.5
    fine = fbm(seed + 1, u * 0.2 + 0.4, v, base=40, octaves=2)
    t = np.clip(grain ** 2.2 * 0.8 + fine * 0.35, 0, 1)
    return mix(rgb(light), rgb(dark), t)


def finish(colour, r_edge):
    """Adds the cap's outline and returns an RGBA picture reduced to its final size."""
    alpha = np.clip((1 - r_edge) * N * RADIUS / 2 + 0.5, 0, 1)
    colour = np.clip(colour, 0, 1)
    rgba = np.concatenate([colour * alpha[..., None], alpha[..., None]], axis=-1)
    big = Image.fromarray(np.round(rgba * 255).astype(np.uint8), 'RGBA')
    small = big.resize((SIZE, SIZE), Image.BOX)
    arr = np.asarray(small).astype(float)
    a = arr[..., 3:4] / 255.0
    out = np.where(a > 0, arr[..., :3] / np.maximum(a, 1e-6), 0)
    res = np.concatenate([np.clip(np.round(out), 0, 255), arr[..., 3:4]], axis=-1).astype(np.uint8)
    return Image.fromarray(res, 'RGBA')


def ring(lo, hi, soft=0.006):
    return smoothstep(lo - soft, lo + soft, R) * (1 - smoothstep(hi - soft, hi + soft, R))


def pointer_line(width, top, bottom):
    """A printed line from `top` to `bottom` (radii) pointing to twelve o'clock."""
    along = smoothstep(top - 0.01, top + 0.01, -Y / RADIUS) * (1 - smoothstep(bottom - 0.01, bottom + 0.01, -Y / RADIUS))
    across = 1 - smoothstep(width / 2 - 0.006, width / 2 + 0.006, np.abs(X) / RADIUS)
    return along * across * (Y < 0)


# ---- the caps -------------------------------------------------------------------------

def knurled_skirt(teeth, depth, lo=0.78):
    """Straight knurling round the skirt beyond radius `lo`."""
    tooth = np.abs(np.sin(THETA * teeth / 2))
    return depth * tooth * smoothstep(lo - 0.02, lo + 0.02, R)


def two_tier(top_r=0.74, skirt_h=8.0, top_h=18.0):
    step = smoothstep(top_r, top_r - 0.035, R)
    return bevel(R, edge=0.1, height=skirt_h) + step * (top_h - skirt_h) * (R < 1)


def cap_brushed_fluted():
    h = two_tier() + knurled_skirt(90, 2.5)
    base = rgb('#c9ced4') * (spun(11) + sheen(0.25))[..., None]
    skirt = rgb('#a9afb6') * np.ones_like(R)[..., None]
    albedo = mix(skirt, base, smoothstep(0.76, 0.72, R))
    return finish(shade(h, albedo, metal=0.8, gloss=30, specular=0.5, ambient=0.45), R)


def cap_brushed():
    h = bevel(R, edge=0.16, height=16)
    albedo = rgb('#c2c7cd') * (spun(12, 0.16) + sheen(0.3))[..., None]
    return finish(shade(h, albedo, metal=0.8, gloss=40, specular=0.5, ambient=0.5), R)


def cap_walnut():
    h = two_tier(0.8, 10, 16)
    albedo = wood(21, '#6b4429', '#2a160b', rings=11)
    return finish(shade(h, albedo, gloss=18, specular=0.25, ambient=0.4), R)


def cap_oak():
    h = two_tier(0.8, 10, 16)
    albedo = wood(22, '#e2c491', '#a67c48', rings=7)
    return finish(shade(h, albedo, gloss=16, specular=0.2, ambient=0.45), R)


def scallop_edge(count, depth):
    bump = (0.5 + 0.5 * np.cos(THETA * count)) ** 1.5
    return R / (1 - depth * bump)


def cap_scalloped():
    re = scallop_edge(7, 0.09)
    h = bevel(re, edge=0.22, height=16)
    grain = fbm(31, *uv(), base=60, octaves=2)
    albedo = rgb('#2a2c30') * (0.85 + 0.3 * grain)[..., None]
    return finish(shade(h, albedo, gloss=10, specular=0.12, ambient=0.4), re)


def cap_ivory():
    h = bevel(R, edge=0.35, height=22)
    cloud = fbm(41, *uv(), base=5, octaves=3)
    albedo = mix(rgb('#f3ead2'), rgb('#e2d4b0'), cloud * 0.7)
    return finish(shade(h, albedo, gloss=20, specular=0.3, ambient=0.5), R)


def facets(count):
    """A faceted crystal: the angle to the nearest facet line."""
    seg = (THETA / (2 * np.pi) * count) % 1.0
    return np.abs(seg - 0.5) * 2


def cap_glass(tint, dark_tint):
    f = facets(12)
    h = bevel(R, edge=0.3, height=20) + 3.0 * (1 - f) * smoothstep(0.25, 0.6, R)
    depth = smoothstep(0.0, 1.0, R)
    albedo = mix(rgb(tint), rgb(dark_tint), depth * 0.8 + 0.2 * f * smoothstep(0.3, 0.9, R))
    core = np.exp(-((X + 0.25) ** 2 + (Y + 0.3) ** 2) / 0.05)
    out = shade(h, albedo, gloss=60, specular=0.9, ambient=0.55)
    out = out + (core * 0.35)[..., None]
    rim = ring(0.9, 1.0, 0.02) * 0.25
    return finish(out + rim[..., None], R)


def guilloche(petals, lines):
    """Engraved rose lines: r = cos(petals * theta) traced at several scales."""
    val = np.sin(lines * np.pi * (R + 0.08 * np.cos(petals * THETA)))
    return np.abs(val)


def cap_gold_rosette():
    engr = guilloche(8, 22)
    h = two_tier(0.82, 9, 15) - 1.2 * engr * (R < 0.8)
    albedo = rgb('#d9b25c') * (0.8 + 0.3 * engr)[..., None]
    albedo = mix(albedo, rgb('#b8903e'), ring(0.82, 1.0) * 0.6)
    return finish(shade(h, albedo, metal=0.9, gloss=28, specular=0.6, ambient=0.4), R)


def cap_nautilus():
    spiral = (np.log(np.maximum(R, 1e-3)) / 0.35 + THETA / (2 * np.pi) * 3) % 1.0
    chambers = np.abs(np.sin(THETA * 5 + np.log(np.maximum(R, 1e-3)) * 8))
    hue = (spiral * 0.6 + THETA / (2 * np.pi) + 0.3) % 1.0
    irid = np.stack([0.86 + 0.14 * np.cos(2 * np.pi * (hue + k)) for k in (0.0, 0.33, 0.66)], axis=-1)
    pearl = rgb('#efe6dc')
    albedo = mix(pearl * irid, pearl * 0.8, chambers * 0.25)
    h = bevel(R, edge=0.3, height=18) + 1.5 * chambers
    return finish(shade(h, albedo, gloss=30, specular=0.55, ambient=0.5), R)


def cap_gold_emerald():
    u, v = uv()
    d1, d2 = worley(51, 90, X, Y)
    hammer = d1 * 8
    h = bevel(R, edge=0.18, height=14) - 6 * hammer ** 2 * (R < 0.95)
    gold = rgb('#d8ae52') * (0.85 + 0.3 * smoothstep(0.02, 0.12, d2 - d1))[..., None]
    gem_r = 0.32
    gem = R < gem_r
    f = facets(8)
    h = np.where(gem, 22 - 5 * (R / gem_r) + 2 * f, h)
    emerald = mix(rgb('#0f8a4a'), rgb('#0a4f2a'), np.clip(R / gem_r * 0.7 + 0.3 * f, 0, 1))
    setting = ring(gem_r, gem_r + 0.05)
    albedo = np.where(gem[..., None], emerald, gold)
    albedo = mix(albedo, rgb('#f0d27a'), setting)
    return finish(shade(h, albedo, metal=0.6, gloss=40, specular=0.7, ambient=0.42), R)


def cap_tech_ring():
    h = two_tier(0.66, 8, 14)
    body = rgb('#1e2126') * np.ones_like(R)[..., None]
    seg = ((THETA / (2 * np.pi) * 24) % 1.0)
    lit = ring(0.72, 0.9) * (np.abs(seg - 0.5) < 0.36)
    glow = mix(rgb('#1e2126'), rgb('#39c6ff'), lit)
    albedo = np.where((R > 0.68)[..., None], glow, body * (spun(61, 0.1))[..., None])
    out = shade(h, albedo, metal=0.4, gloss=30, specular=0.35, ambient=0.4)
    return finish(out + (lit * 0.35)[..., None] * rgb('#39c6ff'), R)


def cap_lava_blue():
    d1, d2 = worley(71, 70, X, Y)
    crack = 1 - smoothstep(0.0, 0.035, d2 - d1)
    stone = fbm(72, *uv(), base=8, octaves=4)
    albedo = mix(rgb('#1b1f2a') * (0.7 + 0.6 * stone)[..., None], rgb('#2f8cff'), crack)
    h = bevel(R, edge=0.25, height=16) + 3 * stone - 2.5 * crack
    out = shade(h, albedo, gloss=12, specular=0.18, ambient=0.4)
    return finish(out + (crack * 0.4)[..., None] * rgb('#4fb0ff'), R)


def cap_meteorite():
    """Etched iron: in each of a few large crystal grains, crossing families of straight
    lamellae of uneven spacing, as acid brings them out."""
    u, v = uv()
    rng = np.random.RandomState(81)
    grains = rng.random((9, 2)) * 2.2 - 1.1
    nearest = np.argmin(np.stack([np.hypot(X - gx, Y - gy) for gx, gy in grains]), axis=0)
    turn = rng.random(len(grains)) * np.pi
    lamella = np.zeros_like(X)
    for k in range(3):
        freq = 9 + 10 * rng.random(len(grains))
        phase = rng.random(len(grains)) * 6
        a = turn[nearest] + k * np.pi / 3
        wobble = fbm(82 + k, u, v, base=3, octaves=2) * 1.5
        band = np.abs(np.sin((X * np.cos(a) + Y * np.sin(a)) * freq[nearest] + phase[nearest] + wobble))
        lamella = np.maximum(lamella, smoothstep(0.9, 0.99, band) * (0.6 + 0.4 * rng.random()))
    pits = fbm(85, u, v, base=48, octaves=2)
    albedo = rgb('#8f959b') * (0.7 + 0.42 * lamella + 0.12 * pits)[..., None]
    h = two_tier(0.8, 9, 15) + 0.8 * lamella * (R < 0.78)
    return finish(shade(h, albedo, metal=0.8, gloss=26, specular=0.45, ambient=0.45), R)


def coral(seed, hi, lo):
    d1, d2 = worley(seed, 160, X, Y)
    pores = smoothstep(0.0, 0.06, d1)
    ridge = smoothstep(0.0, 0.05, d2 - d1)
    albedo = mix(rgb(lo), rgb(hi), pores * 0.8 + 0.2 * ridge)
    h = bevel(R, edge=0.35, height=18) + 4 * pores
    return finish(shade(h, albedo, gloss=10, specular=0.15, ambient=0.45), R)


def cap_coral_amber():
    return coral(91, '#c8741e', '#5a2a08')


def cap_coral_bone():
    return coral(92, '#efe5cf', '#a89a7c')


def cap_grille():
    ribs = np.abs(np.sin(R * 46 * np.pi / 2))
    h = bevel(R, edge=0.1, height=12) + 2.2 * ribs * (R < 0.9)
    albedo = rgb('#26282b') * (0.8 + 0.25 * ribs)[..., None]
    return finish(shade(h, albedo, gloss=14, specular=0.22, ambient=0.4), R)


def cap_gold_black():
    h = two_tier(0.72, 9, 16) + knurled_skirt(60, 1.5, 0.75)
    gold = rgb('#d2a645') * (spun(101, 0.12) + sheen(0.2))[..., None]
    black = rgb('#141416') * (spun(102, 0.2))[..., None]
    albedo = np.where((R < 0.72)[..., None], black, gold)
    line = pointer_line(0.06, 0.12, 0.7)
    albedo = mix(albedo, rgb('#e6bf5c'), line)
    return finish(shade(h, albedo, metal=0.7, gloss=30, specular=0.45, ambient=0.42), R)


def cap_scalloped_steel():
    re = scallop_edge(9, 0.08)
    h = bevel(re, edge=0.25, height=15)
    albedo = rgb('#b7bcc2') * (spun(111, 0.14) + sheen(0.25))[..., None]
    line = pointer_line(0.06, 0.1, 0.62)
    albedo = mix(albedo, rgb('#101215'), line)
    return finish(shade(h, albedo, metal=0.8, gloss=34, specular=0.5, ambient=0.46), re)


def cap_knurl_cyan():
    diamond = np.abs(np.sin(THETA * 40 + R * 30)) * np.abs(np.sin(THETA * 40 - R * 30))
    h = two_tier(0.76, 9, 15) + 2.0 * diamond * smoothstep(0.76, 0.8, R)
    body = rgb('#2a2e33') * (spun(121, 0.18))[..., None]
    albedo = mix(body, rgb('#3a4048') * (0.8 + 0.4 * diamond)[..., None], smoothstep(0.76, 0.8, R))
    line = pointer_line(0.07, 0.08, 0.66)
    albedo = mix(albedo, rgb('#27d7f0'), line)
    out = shade(h, albedo, metal=0.6, gloss=30, specular=0.4, ambient=0.42)
    return finish(out + (line * 0.2)[..., None] * rgb('#27d7f0'), R)


def cap_gold_blue():
    h = two_tier(0.7, 9, 16)
    gold = rgb('#d4aa4c') * (spun(131, 0.12) + sheen(0.2))[..., None]
    blue = rgb('#1d3f8f') * (spun(132, 0.25) + sheen(0.35))[..., None]
    albedo = np.where((R < 0.7)[..., None], blue, gold)
    return finish(shade(h, albedo, metal=0.8, gloss=34, specular=0.5, ambient=0.42), R)


CAPS = {
    'brushed-fluted': cap_brushed_fluted,
    'brushed': cap_brushed,
    'walnut': cap_walnut,
    'oak': cap_oak,
    'scalloped': cap_scalloped,
    'ivory': cap_ivory,
    'glass': lambda: cap_glass('#dfeef7', '#8fb4c8'),
    'smoked-glass': lambda: cap_glass('#a88a64', '#3f2e1c'),
    'gold-rosette': cap_gold_rosette,
    'nautilus': cap_nautilus,
    'gold-emerald': cap_gold_emerald,
    'tech-ring': cap_tech_ring,
    'lava-blue': cap_lava_blue,
    'meteorite': cap_meteorite,
    'coral-amber': cap_coral_amber,
    'grille': cap_grille,
    'gold-black': cap_gold_black,
    'coral-bone': cap_coral_bone,
    'scalloped-steel': cap_scalloped_steel,
    'knurl-cyan': cap_knurl_cyan,
    'gold-blue': cap_gold_blue,
}


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    out = Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, draw in CAPS.items():
        draw().save(out / f'{name}.png', optimize=True)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
