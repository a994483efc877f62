#!/usr/bin/python3
"""Checks the committed knob caps and texture tiles against their generators and against what
the page needs of them: the generators, rerun into a temporary folder, give the committed
bytes; caps are 320x320 RGBA, clear in the corners and opaque in the middle; tiles are
256x256 JPEG files of at most about 33 KB whose wrap-round seams are no rougher than their
insides, and the plate's text colour reads on every part of them.

    tools/check_skin_pictures.py WEB_DIR      exits 1 and names each problem
"""
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gen_texture_tiles as tiles  # noqa: E402
import gen_knob_pictures as caps  # noqa: E402

TILE_BYTES_AT_MOST = 33 * 1024 + 512
SEAM_MARGIN = 1.15


def same_bytes(generator, committed, pattern, problems):
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, str(HERE / generator), tmp], check=True)
        made = sorted(p.name for p in Path(tmp).glob(pattern))
        kept = sorted(p.name for p in committed.glob(pattern))
        if made != kept:
            problems.append(f'{committed.name}: files {kept} but {generator} makes {made}')
        for name in made:
            if (committed / name).exists() and (committed / name).read_bytes() != (Path(tmp) / name).read_bytes():
                problems.append(f'{committed.name}/{name} differs from what {generator} makes')


def check_caps(folder, problems):
    for name in caps.CAPS:
        path = folder / f'{name}.png'
        im = Image.open(path)
        if im.format != 'PNG' or im.size != (320, 320) or im.mode != 'RGBA':
            problems.append(f'{path.name}: {im.format} {im.size} {im.mode}, not a 320x320 RGBA PNG')
            continue
        alpha = np.asarray(im)[..., 3]
        corners = [alpha[0, 0], alpha[0, -1], alpha[-1, 0], alpha[-1, -1]]
        if any(corners):
            problems.append(f'{path.name}: corners not clear: {corners}')
        if alpha[160, 160] != 255 or alpha[150:170, 150:170].min() != 255:
            problems.append(f'{path.name}: middle not opaque')


def seam_roughness(img):
    """Mean step across the wrap-round seams, and across neighbouring inner columns and rows."""
    a = img.astype(float)
    cols = np.abs(np.diff(a, axis=1)).mean(axis=(0, 2))
    rows = np.abs(np.diff(a, axis=0)).mean(axis=(1, 2))
    seam_col = np.abs(a[:, 0] - a[:, -1]).mean()
    seam_row = np.abs(a[0] - a[-1]).mean()
    return seam_col, cols.mean(), seam_row, rows.mean()


def check_tiles(folder, problems):
    for name, (_, tone) in tiles.TEXTURES.items():
        path = folder / tiles.tile_file(name)
        im = Image.open(path)
        if im.format != 'JPEG' or im.size != (256, 256):
            problems.append(f'{path.name}: {im.format} {im.size}, not a 256x256 JPEG')
            continue
        if path.stat().st_size > TILE_BYTES_AT_MOST:
            problems.append(f'{path.name}: {path.stat().st_size} bytes')
        img = np.asarray(im.convert('RGB'))
        seam_col, inner_col, seam_row, inner_row = seam_roughness(img)
        if seam_col > inner_col * SEAM_MARGIN + 0.5 or seam_row > inner_row * SEAM_MARGIN + 0.5:
            problems.append(f'{path.name}: seams {seam_col:.2f}/{seam_row:.2f} against inner steps '
                            f'{inner_col:.2f}/{inner_row:.2f}')
        lum_text = tiles.luminance(tiles.rgb(tiles.TEXT[tone]))
        picture = img / 255.0
        mean_ratio = tiles.contrast(lum_text, tiles.luminance(picture.mean(axis=(0, 1))))
        block_ratio = tiles.contrast(lum_text, tiles.luminance(tiles.block_means(picture))).min()
        if mean_ratio < 4.5 or block_ratio < 3.0:
            problems.append(f'{path.name}: text contrast {mean_ratio:.2f}:1 on the mean, '
                            f'{block_ratio:.2f}:1 on the weakest 16x16 block')


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    web = Path(argv[1])
    problems = []
    same_bytes('gen_knob_pictures.py', web / 'knobs', '*.png', problems)
    same_bytes('gen_texture_tiles.py', web / 'materials', '*.jpg', problems)
    check_caps(web / 'knobs', problems)
    check_tiles(web / 'materials', problems)
    for p in problems:
        print(p)
    print(f'skin pictures: {len(caps.CAPS)} caps, {len(tiles.TEXTURES)} tiles, {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
