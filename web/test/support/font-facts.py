# Reads a JSON list of {"path", "range"} on stdin and prints, for each WOFF2 file, what
# fontTools finds in it: the family (style words removed), the weight class, whether it is
# italic, the wght axis, whether A-Z and a-z are mapped, and how many mapped code points lie
# inside the given unicode range. Used by the page's font tests.
import json
import re
import sys

from fontTools.ttLib import TTFont

STYLE_WORDS = {'Thin', 'Hairline', 'ExtraLight', 'UltraLight', 'Light', 'Regular', 'Normal', 'Book',
               'Medium', 'SemiBold', 'DemiBold', 'Bold', 'ExtraBold', 'UltraBold', 'Black', 'Heavy',
               'Italic', 'Oblique'}


def parse_range(text):
    spans = []
    for part in text.split(','):
        part = part.strip()[2:]
        lo, _, hi = part.partition('-')
        spans.append((int(lo, 16), int(hi or lo, 16)))
    return spans


def family_of(font):
    name = font['name']
    family = name.getDebugName(16) or name.getDebugName(1) or ''
    words = family.split()
    # Style words and an optical size ("9pt") may follow the family.
    while len(words) > 1 and (words[-1] in STYLE_WORDS or re.fullmatch(r'\d+pt', words[-1])):
        words.pop()
    return ' '.join(words)


def facts(item):
    font = TTFont(item['path'])
    os2 = font['OS/2']
    cmap = set(font.getBestCmap() or {})
    spans = parse_range(item['range'])
    inside = sum(1 for cp in cmap if any(lo <= cp <= hi for lo, hi in spans))
    wght = None
    if 'fvar' in font:
        for axis in font['fvar'].axes:
            if axis.axisTag == 'wght':
                wght = [axis.minValue, axis.maxValue]
    return {
        'flavor': font.flavor,
        'family': family_of(font),
        'weightClass': os2.usWeightClass,
        'italic': bool(os2.fsSelection & 1) or bool(font['head'].macStyle & 2),
        'wght': wght,
        'letters': all(ord(c) in cmap for c in 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'),
        'inRange': inside,
        'mapped': len(cmap),
    }


print(json.dumps([facts(item) for item in json.load(sys.stdin)]))
