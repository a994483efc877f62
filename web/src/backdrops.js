// The drawn scenes behind sixteen themes: each a 1200 × 800 SVG document, generated once when
// this script loads from a few building blocks and fixed seeds, kept as a CSS url() value
// holding a data URL. No picture file ships for them, and they come out the same on every
// start and in every script engine: numbers are written through round1 or a fixed number of
// decimals, and the trigonometry and powers go through ./backdrop-math.js.
import { detCos, detPow, detSin } from './backdrop-math.js';

export const BACKDROP_WIDTH = 1200;
export const BACKDROP_HEIGHT = 800;
const PI = 3.141592653589793;

// ---- Building blocks -------------------------------------------------------------------

// x to one decimal, halves up (Math.round rounds them towards +∞).
export function round1(x) {
  return Math.round(x * 10) / 10;
}

// Opacities and other fractions: two decimals.
function round2(x) {
  return Math.round(x * 100) / 100;
}

// The number as an SVG attribute writes it, String(round1(x)) without "-0", built from the
// integer count of tenths (far cheaper than formatting a double, and the same text).
function num(x) {
  const tenths = Math.round(x * 10);
  if (tenths === 0) return '0';
  const size = Math.abs(tenths);
  const digit = size % 10;
  const whole = (size - digit) / 10;
  return `${tenths < 0 ? '-' : ''}${whole}${digit === 0 ? '' : `.${digit}`}`;
}

// A linear congruential generator; the state is the seed as an unsigned 32-bit number, or 1
// when that is 0. Each call answers a number in [0, 1).
export function seededRandom(seed) {
  let state = Number(BigInt.asUintN(32, BigInt(Math.trunc(seed))));
  if (state === 0) state = 1;
  return () => {
    // 1664525 · state stays below 2^53, so the product is exact before the modulo.
    state = (state * 1664525 + 1013904223) % 4294967296;
    return state / 4294967296;
  };
}

// Wraps the content in an SVG document and answers the CSS url() value of its data URL.
export function svgBackdrop(content, width = BACKDROP_WIDTH, height = BACKDROP_HEIGHT) {
  const text = `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" ` +
    `viewBox="0 0 ${width} ${height}">${content}</svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(text)}")`;
}

// One element: numbers in attributes are written to one decimal, opacities to two.
const FRACTION_ATTRS = new Set(['opacity', 'fill-opacity', 'stroke-opacity', 'stop-opacity']);
function el(name, attrs, children) {
  let out = `<${name}`;
  for (const key in attrs) {
    const value = attrs[key];
    if (value === undefined || value === null) continue;
    if (typeof value !== 'number') out += ` ${key}="${value}"`;
    else out += ` ${key}="${FRACTION_ATTRS.has(key) ? String(round2(value)) : num(value)}"`;
  }
  return children === undefined ? `${out}/>` : `${out}>${children}</${name}>`;
}

const group = (attrs, children) => el('g', attrs, children);
const points = (list) => list.map(([x, y]) => `${num(x)},${num(y)}`).join(' ');
const polygon = (list, attrs) => el('polygon', { points: points(list), ...attrs });

// `count` circles in the box (x0, y0, x1, y1); four draws a star: x, y, radius, opacity.
export function starField(count, seed, box, rMin, rMax, fill, alpha = 1) {
  const r = seededRandom(seed);
  const [x0, y0, x1, y1] = box;
  let out = '';
  for (let i = 0; i < count; ++i) {
    const cx = x0 + r() * (x1 - x0);
    const cy = y0 + r() * (y1 - y0);
    const radius = rMin + r() * (rMax - rMin);
    const opacity = round2(alpha * (0.45 + 0.55 * r()));
    out += el('circle', { cx, cy, r: radius, fill, opacity });
  }
  return out;
}

// The ten corners of a five-pointed star, alternately at the full radius and at 0.4 of it,
// the first straight up.
export function starPoints(cx, cy, radius) {
  const list = [];
  for (let k = 0; k < 10; ++k) {
    const angle = -PI / 2 + (k * PI) / 5;
    const rad = k % 2 === 0 ? radius : radius * 0.4;
    list.push([round1(cx + rad * detCos(angle)), round1(cy + rad * detSin(angle))]);
  }
  return list;
}

export function starPath(cx, cy, radius, fill, opacity = 1) {
  const d = starPoints(cx, cy, radius).map(([x, y], k) => `${k === 0 ? 'M' : 'L'}${num(x)} ${num(y)}`).join(' ');
  return el('path', { d: `${d} Z`, fill, opacity });
}

// A ridge as the weighted mean of a few rectified sines: `samples` heights (y values).
export function sineRidge(seed, base, height, parts, samples = 70, power = 2.4) {
  const r = seededRandom(seed);
  const comps = [];
  for (let k = 0; k < parts; ++k) {
    const f = 1 + Math.floor(4 * r());
    const phase = 2 * PI * r();
    const weight = 0.35 + r();
    comps.push({ f, phase, weight });
  }
  const out = [];
  for (let i = 0; i < samples; ++i) {
    const p = i / (samples - 1);
    let sum = 0;
    let weights = 0;
    for (const { f, phase, weight } of comps) {
      sum += weight * Math.abs(detSin(PI * p * f + phase));
      weights += weight;
    }
    out.push(base - height * detPow(sum / weights, power));
  }
  return out;
}

// The level at u between control points (xs ascending): the segment advances while the next
// point lies below u, up to the second-last point; a segment of zero width counts as 1e-6.
export function interpolateLevels(xs, levels, u) {
  if (xs.length === 1) return levels[0];
  let j = 0;
  while (j < xs.length - 2 && xs[j + 1] < u) ++j;
  const width = xs[j + 1] - xs[j] > 0 ? xs[j + 1] - xs[j] : 0.000001;
  const t = (u - xs[j]) / width;
  return levels[j] + (levels[j + 1] - levels[j]) * t;
}

// A ridge through `points` seeded control levels, the two ends redrawn low: `samples` heights.
export function pointRidge(seed, base, height, points, samples = 120, jitter = 0) {
  const r = seededRandom(seed);
  const xs = [];
  const levels = [];
  for (let k = 0; k < points; ++k) {
    xs.push(points > 1 ? k / (points - 1) : 0);
    levels.push(0.25 + 0.75 * detPow(r(), 1.35));
  }
  levels[0] = 0.15 + 0.2 * r();
  levels[points - 1] = 0.15 + 0.2 * r();
  const out = [];
  for (let i = 0; i < samples; ++i) {
    const u = i / (samples - 1);
    let y = base - height * interpolateLevels(xs, levels, u);
    if (jitter !== 0) y += (r() - 0.5) * jitter;
    out.push(y);
  }
  return out;
}

// The path through the heights at equal steps, closed along the bottom edge; the outline
// alone (for rim strokes) without that closing part.
export function ridgePath(samples, width = BACKDROP_WIDTH, height = BACKDROP_HEIGHT, close = true) {
  const step = width / (samples.length - 1);
  let d = samples.map((y, i) => `${i === 0 ? 'M' : 'L'}${num(i * step)} ${num(y)}`).join(' ');
  if (close) d += ` L${num(width)} ${num(height)} L0 ${num(height)} Z`;
  return d;
}

// Snow on every peak above the snow line whose run above it spans at least 12 pixels.
export function snowCaps(samples, snowLine, width = BACKDROP_WIDTH, shade = '#7E93A4') {
  const step = width / (samples.length - 1);
  let out = '';
  for (let i = 1; i < samples.length - 1; ++i) {
    const y = samples[i];
    const peak = y <= samples[i - 1] && y < samples[i + 1];
    if (!peak || y > snowLine) continue;
    let left = i;
    while (left > 0 && samples[left - 1] <= snowLine) --left;
    let right = i;
    while (right < samples.length - 1 && samples[right + 1] <= snowLine) ++right;
    if ((right - left) * step < 12) continue;
    const px = i * step;
    const rx = right * step;
    out += polygon([[left * step, snowLine], [px, y], [rx, snowLine]], { fill: '#C6D5E2' });
    out += polygon([[px, y], [rx, snowLine], [(px + rx) / 2, snowLine]], { fill: shade, opacity: 0.45 });
  }
  return out;
}

// `count` narrow trees standing on the ridge; two draws a tree: its place, then its height.
export function spikeRow(samples, count, size, fill, width = BACKDROP_WIDTH) {
  const r = seededRandom(count * 31 + Math.round(size * 1000));
  let out = '';
  for (let l = 0; l < count; ++l) {
    const x = ((l + 0.5) / count) * width + (r() - 0.5) * 0.7 * (width / count);
    const h = size * (0.7 + 0.6 * r());
    const index = Math.min(samples.length - 1, Math.max(0, Math.round((x / width) * (samples.length - 1))));
    const foot = samples[index] + 2;
    const half = 0.34 * h;
    out += polygon([[x - half, foot], [x, foot - h], [x + half, foot]], { fill });
  }
  return out;
}

// ---- Shared pieces of the scenes -------------------------------------------------------

const blur = (id, amount) => el('filter', { id, x: '-50%', y: '-50%', width: '200%', height: '200%' },
  el('feGaussianBlur', { stdDeviation: amount }));

function radial(id, stops) {
  return el('radialGradient', { id }, stops.map(([offset, color, opacity]) =>
    el('stop', { offset: `${offset}%`, 'stop-color': color, 'stop-opacity': opacity ?? 1 })).join(''));
}

function linear(id, stops, vertical = true) {
  const dir = vertical ? { x1: 0, y1: 0, x2: 0, y2: 1 } : { x1: 0, y1: 0, x2: 1, y2: 0 };
  return el('linearGradient', { id, ...dir }, stops.map(([offset, color, opacity]) =>
    el('stop', { offset: `${offset}%`, 'stop-color': color, 'stop-opacity': opacity ?? 1 })).join(''));
}

const glow = (cx, cy, r, id) => el('circle', { cx, cy, r, fill: `url(#${id})` });
const text = (x, y, words, attrs) => el('text', { x, y, ...attrs }, words);
const rect = (x, y, width, height, attrs) => el('rect', { x, y, width, height, ...attrs });
const ellipse = (cx, cy, rx, ry, attrs) => el('ellipse', { cx, cy, rx, ry, ...attrs });
const circle = (cx, cy, r, attrs) => el('circle', { cx, cy, r, ...attrs });
const path = (d, attrs) => el('path', { d, ...attrs });
const defs = (...items) => el('defs', {}, items.join(''));
const MONO = "'DejaVu Sans Mono', monospace";
const SANS = "'DejaVu Sans', sans-serif";

// ---- The sixteen scenes ----------------------------------------------------------------

export const MOON_CENTRE = [820, 212];

function moon() {
  const [cx, cy] = MOON_CENTRE;
  const craters = [[-48, -30, 20, 15], [30, -58, 14, 10], [52, 20, 24, 18], [-20, 44, 17, 12],
    [-70, 18, 11, 9], [8, -12, 9, 7], [76, -24, 10, 8], [-30, 88, 12, 8]];
  let craterShapes = '';
  for (const [dx, dy, rx, ry] of craters) {
    craterShapes += ellipse(cx + dx, cy + dy, rx, ry, { fill: '#BDB49C', stroke: '#FFF6DC', 'stroke-width': 1.6 });
  }
  let clouds = '';
  const bands = [[200, 470, 420, 26], [760, 520, 520, 30], [380, 590, 560, 34], [980, 640, 460, 28],
    [160, 700, 520, 38], [700, 750, 640, 40]];
  for (const [x, y, rx, ry] of bands) clouds += ellipse(x, y, rx, ry, { fill: '#04060F', opacity: 0.55, filter: 'url(#cloud)' });
  return defs(
    radial('halo', [[0, '#FFF3D0', 0.35], [40, '#C8D2FF', 0.12], [100, '#C8D2FF', 0]]),
    radial('face', [[0, '#FFF9E8'], [70, '#F1E7C9'], [100, '#D8CBA6']]),
    blur('cloud', 18),
  ) +
    group({ id: 'stars' }, starField(230, 11, [0, 0, 1200, 780], 0.4, 2.1, '#EAF0FF', 0.9)) +
    glow(cx, cy, 360, 'halo') +
    circle(cx, cy, 132, { id: 'disc', fill: 'url(#face)' }) +
    group({ id: 'craters' }, craterShapes) +
    group({ id: 'clouds' }, clouds) +
    circle(cx, cy, 150, { fill: '#FFF6DA', opacity: 0.08 });
}

// The stars of the flag's field: five rows, only where x < 1050.
export function americaStarCentres() {
  const list = [];
  for (let row = 0; row < 5; ++row) {
    for (let c = 0; ; ++c) {
      const x = 96 + 168 * c + (row % 2 === 1 ? 84 : 0);
      if (x >= 1050) break;
      list.push([x, 74 + 72 * row]);
    }
  }
  return list;
}

function america() {
  let stars = '';
  for (const [x, y] of americaStarCentres()) stars += starPath(x, y, 18, '#F4F6FB', 0.92);
  let stripes = '';
  for (let i = 0; i < 7; ++i) {
    stripes += rect(0, 452 + 50 * i, 1200, 26, { fill: i % 2 === 0 ? '#A61E2E' : '#8C1626', opacity: 0.95 - 0.035 * i });
  }
  return defs(linear('fade', [[0, '#03050C', 0], [100, '#03050C', 0.85]])) +
    starField(90, 23, [0, 0, 1200, 430], 0.5, 1.8, '#EDF1FA', 0.85) +
    group({ id: 'flag-stars' }, stars) +
    starPath(930, 300, 140, '#3B5BA8', 0.18) +
    starPath(930, 300, 46, '#DCE6FF', 0.5) +
    group({ id: 'stripes' }, stripes) +
    rect(0, 520, 1200, 280, { fill: 'url(#fade)' });
}

function palm(x, foot, lean) {
  const top = [x + lean, foot - 230];
  let out = path(`M${num(x - 7)} ${num(foot)} Q${num(x + lean * 0.3)} ${num(foot - 120)} ${num(top[0])} ${num(top[1])} ` +
    `L${num(top[0] + 8)} ${num(top[1] + 4)} Q${num(x + lean * 0.3 + 10)} ${num(foot - 120)} ${num(x + 9)} ${num(foot)} Z`,
  { fill: '#0B0716' });
  const fronds = [[-95, 30], [-70, -20], [-20, -45], [40, -40], [90, -5], [100, 40]];
  for (const [dx, dy] of fronds) {
    out += path(`M${num(top[0])} ${num(top[1])} Q${num(top[0] + dx * 0.5)} ${num(top[1] + dy - 30)} ` +
      `${num(top[0] + dx)} ${num(top[1] + dy + 20)}`, { stroke: '#0B0716', 'stroke-width': 9, fill: 'none', 'stroke-linecap': 'round' });
  }
  return out;
}

function neonSign(x, y, word, color) {
  const height = word.length * 34 + 20;
  return group({},
    rect(x, y, 46, height, { rx: 6, fill: '#140A22', stroke: color, 'stroke-width': 3 }) +
    text(0, 0, word, {
      transform: `translate(${num(x + 33)} ${num(y + height / 2)}) rotate(-90)`,
      'text-anchor': 'middle', 'font-family': SANS, 'font-weight': 'bold', 'font-size': 30, fill: color,
      filter: 'url(#neon)',
    }));
}

function pattaya() {
  const r = seededRandom(8);
  let buildings = '';
  let windows = '';
  for (let x = -30; x < 1200;) {
    const w = 45 + 85 * r();
    const h = 90 + 250 * detPow(r(), 1.5);
    buildings += rect(x, 690 - h, w, h, { fill: '#120B24' });
    for (let gy = 690 - h + 12; gy + 10 <= 690 - 8; gy += 26) {
      for (let gx = x + 7; gx + 6 <= x + w - 6; gx += 19) {
        if (r() < 0.3) windows += rect(gx, gy, 6, 10, { fill: r() < 0.6 ? '#FFC56B' : '#7FE9FF', opacity: 0.85 });
      }
    }
    x += w + 8;
  }
  return defs(
    linear('sky', [[0, '#1A0633'], [60, '#3A0E4A'], [100, '#5A1446']]),
    radial('pink', [[0, '#FF3FA4', 0.45], [100, '#FF3FA4', 0]]),
    radial('cyan', [[0, '#35E0FF', 0.35], [100, '#35E0FF', 0]]),
    blur('neon', 2.5),
  ) +
    rect(0, 0, 1200, 800, { fill: 'url(#sky)', opacity: 0.6 }) +
    glow(260, 560, 300, 'pink') + glow(940, 520, 320, 'cyan') +
    group({ id: 'buildings' }, buildings) + group({ id: 'windows' }, windows) +
    neonSign(180, 330, 'HOTEL', '#FF5EB8') + neonSign(610, 400, 'BAR', '#5EEBFF') + neonSign(1010, 350, 'CLUB', '#FFE45E') +
    palm(90, 800, 40) + palm(1120, 800, -50) +
    rect(0, 690, 1200, 110, { fill: '#0A0614' }) +
    rect(0, 712, 1200, 4, { fill: '#FF5EB8', filter: 'url(#neon)' }) +
    rect(0, 740, 1200, 3, { fill: '#5EEBFF', filter: 'url(#neon)' });
}

function burgers() {
  let seeds = '';
  const seedSpots = [[-70, -62], [-30, -80], [10, -84], [50, -76], [86, -58], [-96, -36], [-46, -50], [24, -58], [70, -34]];
  for (const [dx, dy] of seedSpots) seeds += ellipse(600 + dx, 360 + dy, 7, 3.5, { fill: '#FBEBC4' });
  let tubes = '';
  for (let k = 0; k < 4; ++k) {
    tubes += rect(90, 160 + 130 * k, 16, 100, { rx: 8, fill: '#FF4F9A', filter: 'url(#neon)' });
    tubes += rect(1094, 160 + 130 * k, 16, 100, { rx: 8, fill: '#47D7FF', filter: 'url(#neon)' });
  }
  return defs(
    el('pattern', { id: 'tiles', width: 40, height: 40, patternUnits: 'userSpaceOnUse' },
      rect(0, 0, 40, 40, { fill: '#1B1420' }) + rect(1, 1, 38, 38, { fill: '#241A2B' })),
    blur('neon', 4),
  ) +
    rect(0, 0, 1200, 800, { fill: 'url(#tiles)' }) +
    circle(600, 420, 212, { fill: 'none', stroke: '#FF4F9A', 'stroke-width': 14, filter: 'url(#neon)' }) +
    circle(600, 420, 212, { fill: 'none', stroke: '#FFD1E6', 'stroke-width': 4 }) +
    group({ id: 'burger' },
      path('M470 370 Q600 230 730 370 Z', { fill: '#E3A04A' }) + seeds +
      path('M462 390 L738 390 L700 420 L650 398 L600 424 L550 398 L500 420 Z', { fill: '#FFC930' }) +
      rect(466, 398, 268, 34, { rx: 16, fill: '#6A3A1E' }) +
      path('M458 432 Q490 452 520 434 Q556 454 590 434 Q626 454 660 434 Q694 452 742 432 L742 444 L458 444 Z', { fill: '#5FB848' }) +
      path('M470 446 L730 446 Q728 500 600 500 Q472 500 470 446 Z', { fill: '#D68F3E' })) +
    text(600, 140, 'BURGERS', { 'text-anchor': 'middle', 'font-family': SANS, 'font-weight': 'bold', 'font-size': 72, fill: '#FFB3D6', filter: 'url(#neon)' }) +
    text(600, 140, 'BURGERS', { 'text-anchor': 'middle', 'font-family': SANS, 'font-weight': 'bold', 'font-size': 72, fill: 'none', stroke: '#FFFFFF', 'stroke-width': 1.5 }) +
    text(600, 700, 'TOKYO', { 'text-anchor': 'middle', 'font-family': SANS, 'font-weight': 'bold', 'font-size': 54, fill: '#9BE9FF', filter: 'url(#neon)' }) +
    group({ id: 'tubes' }, tubes) +
    rect(0, 720, 1200, 80, { fill: '#0D0A10' }) + rect(0, 716, 1200, 6, { fill: '#3A2A36' });
}

function sushiRoll(x, y) {
  return group({},
    circle(x, y, 62, { fill: '#15241A' }) +
    circle(x, y, 52, { fill: '#F6F2E8' }) +
    starField(46, x, [x - 40, y - 40, x + 40, y + 40], 0.8, 1.9, '#FFFFFF', 0.9) +
    ellipse(x, y, 20, 16, { fill: '#F27A5E' }) +
    ellipse(x + 14, y + 14, 8, 7, { fill: '#6FBF5A' }));
}

function sushi() {
  let grain = '';
  for (let k = 0; k < 9; ++k) grain += path(`M${num(80 + k * 130)} 520 L${num(-200 + k * 200)} 800`, { stroke: '#5B3A22', 'stroke-width': 2, opacity: 0.35 });
  return defs(
    radial('spot', [[0, '#FFD9A0', 0.5], [100, '#FFD9A0', 0]]),
    linear('wood', [[0, '#A8713F'], [100, '#6E4423']]),
  ) +
    rect(0, 0, 1200, 800, { fill: '#1E130C' }) +
    glow(600, 380, 520, 'spot') +
    polygon([[140, 520], [1060, 520], [1200, 800], [0, 800]], { fill: 'url(#wood)' }) +
    group({}, grain) +
    group({ id: 'rolls' }, sushiRoll(400, 600) + sushiRoll(560, 640) + sushiRoll(720, 600)) +
    group({ id: 'nigiri' },
      ellipse(900, 650, 70, 28, { fill: '#F5F1E6' }) +
      path('M826 640 Q900 590 976 640 Q900 628 826 640 Z', { fill: '#F08A68' })) +
    rect(180, 560, 380, 9, { fill: '#D9B98A', transform: 'rotate(-8 370 564)' }) +
    rect(190, 580, 380, 9, { fill: '#CDAA78', transform: 'rotate(-5 380 584)' }) +
    ellipse(1010, 560, 56, 18, { fill: '#E9E4DA' }) + ellipse(1010, 558, 44, 12, { fill: '#2B140A' }) +
    path('M250 690 Q270 660 296 688 Q290 704 250 690 Z', { fill: '#8DBA3E' }) +
    group({ id: 'sesame' }, starField(16, 9, [300, 700, 900, 780], 1.5, 2.6, '#F3E3B5', 1));
}

function amigaWindow(x, y, w, h, title, titleBg) {
  return group({},
    rect(x + 12, y + 12, w, h, { fill: '#000000', opacity: 0.35 }) +
    rect(x, y, w, h, { fill: '#AAAAAA', stroke: '#FFFFFF', 'stroke-width': 2 }) +
    rect(x + 4, y + 4, w - 8, 26, { fill: titleBg }) +
    text(x + 14, y + 24, title, { 'font-family': MONO, 'font-weight': 'bold', 'font-size': 18, fill: '#FFFFFF' }) +
    rect(x + 8, y + 38, w - 16, h - 46, { fill: '#0055AA', stroke: '#333333', 'stroke-width': 2 }));
}

function diskIcon(x, y, label) {
  return group({},
    rect(x, y, 56, 60, { fill: '#333333' }) + rect(x + 12, y, 30, 20, { fill: '#BBBBBB' }) + rect(x + 8, y + 30, 40, 26, { fill: '#EEEEEE' }) +
    text(x + 28, y + 82, label, { 'text-anchor': 'middle', 'font-family': MONO, 'font-size': 14, fill: '#FFFFFF' }));
}

function amiga() {
  return defs(
    radial('ballglow', [[0, '#FF3030', 0.4], [100, '#FF3030', 0]]),
    el('pattern', { id: 'chequer', width: 44, height: 44, patternUnits: 'userSpaceOnUse' },
      rect(0, 0, 22, 22, { fill: '#FFFFFF' }) + rect(22, 22, 22, 22, { fill: '#FFFFFF' })),
    el('clipPath', { id: 'ball' }, circle(820, 440, 128, {})),
  ) +
    rect(0, 0, 1200, 800, { fill: '#0055AA' }) +
    amigaWindow(560, 60, 480, 220, 'PELLBOX', '#888888') +
    amigaWindow(60, 200, 560, 380, 'WORKBENCH', '#FF8800') +
    diskIcon(110, 270, 'PELLBOX') + diskIcon(230, 270, 'DISK') +
    glow(820, 440, 220, 'ballglow') +
    circle(820, 440, 128, { fill: '#D91E1E' }) +
    rect(692, 312, 256, 256, { fill: 'url(#chequer)', 'clip-path': 'url(#ball)', transform: 'rotate(18 820 440)' }) +
    ellipse(778, 392, 36, 22, { fill: '#FFFFFF', opacity: 0.35 }) +
    rect(0, 752, 1200, 48, { fill: '#AAAAAA' }) +
    text(24, 784, 'Free memory: 512K', { 'font-family': MONO, 'font-size': 18, fill: '#222222' });
}

function msx() {
  let bars = '';
  const widths = [520, 380, 610, 300, 460, 560, 240];
  widths.forEach((w, k) => { bars += rect(160, 330 + k * 34, w, 16, { fill: '#8FB8FF', opacity: 0.55 }); });
  return defs(
    radial('screen', [[0, '#2E5BFF', 0.5], [100, '#0A1040', 0]]),
    blur('red', 6),
    el('pattern', { id: 'scan', width: 4, height: 4, patternUnits: 'userSpaceOnUse' }, rect(0, 0, 4, 1, { fill: '#000000', opacity: 0.25 })),
  ) +
    rect(0, 0, 1200, 800, { fill: '#060A24' }) +
    glow(600, 400, 640, 'screen') +
    text(160, 230, 'MSX', { 'font-family': SANS, 'font-weight': 'bold', 'font-size': 150, fill: '#FF3B3B', filter: 'url(#red)' }) +
    text(160, 230, 'MSX', { 'font-family': SANS, 'font-weight': 'bold', 'font-size': 150, fill: '#FFE4E4' }) +
    text(170, 300, 'BASIC', { 'font-family': MONO, 'font-size': 36, fill: '#DDE8FF' }) +
    group({ id: 'listing' }, bars) +
    text(160, 600, 'READY', { 'font-family': MONO, 'font-size': 30, fill: '#FFFFFF' }) +
    rect(160, 612, 20, 28, { fill: '#FFFFFF' }) +
    rect(800, 320, 260, 170, { fill: '#1F3FD0', stroke: '#9DB5FF', 'stroke-width': 3 }) +
    rect(820, 350, 220, 24, { fill: '#9DB5FF', opacity: 0.7 }) +
    rect(820, 390, 220, 24, { fill: '#9DB5FF', opacity: 0.5 }) +
    rect(820, 430, 220, 24, { fill: '#9DB5FF', opacity: 0.3 }) +
    rect(0, 0, 1200, 800, { fill: 'url(#scan)' });
}

function colecovision() {
  const colours = ['#FF3B3B', '#FF9A2E', '#FFE03A', '#4CD964', '#3D8BFF', '#A35CFF'];
  let arcs = '';
  colours.forEach((color, k) => {
    arcs += circle(600, 900, 296 + 52 * k, { fill: 'none', stroke: color, 'stroke-width': 16, filter: 'url(#soft)' });
    arcs += circle(600, 900, 296 + 52 * k, { fill: 'none', stroke: color, 'stroke-width': 6 });
  });
  let keys = '';
  for (let row = 0; row < 4; ++row) {
    for (let col = 0; col < 3; ++col) keys += rect(960 + col * 52, 150 + row * 52, 40, 40, { rx: 6, fill: '#2A2A32', stroke: '#6A6A78', 'stroke-width': 2 });
  }
  let cable = `M1038 370`;
  for (let k = 0; k < 8; ++k) cable += ` c 18 ${num(20)} -18 ${num(20)} 0 ${num(40)}`;
  return defs(
    radial('halo', [[0, '#4A2A7A', 0.6], [100, '#0A0614', 0]]),
    blur('soft', 7), blur('violet', 6),
    el('clipPath', { id: 'above' }, rect(0, 240, 1200, 560, {})),
  ) +
    rect(0, 0, 1200, 800, { fill: '#0A0614' }) +
    glow(600, 700, 600, 'halo') +
    group({ id: 'arcs', 'clip-path': 'url(#above)' }, arcs) +
    rect(940, 130, 196, 230, { rx: 14, fill: '#15151B', stroke: '#44444E', 'stroke-width': 3 }) +
    group({ id: 'keypad' }, keys) +
    path(cable, { fill: 'none', stroke: '#3A3A44', 'stroke-width': 6 }) +
    text(600, 140, 'COLECOVISION', { 'text-anchor': 'middle', 'font-family': SANS, 'font-weight': 'bold', 'font-size': 64, fill: '#B57BFF', filter: 'url(#violet)' }) +
    text(600, 140, 'COLECOVISION', { 'text-anchor': 'middle', 'font-family': SANS, 'font-weight': 'bold', 'font-size': 64, fill: '#F2E8FF' });
}

function zxSpectrum() {
  const colours = ['#E23B3B', '#F2D230', '#3CC75A', '#32C8E0'];
  let stripes = '';
  colours.forEach((color, k) => {
    const x = 520 + k * 60;
    stripes += polygon([[x, 800], [x + 60, 800], [x + 460, 0], [x + 400, 0]], { fill: color, opacity: 0.85, filter: 'url(#soft)' });
    stripes += polygon([[x + 8, 800], [x + 52, 800], [x + 452, 0], [x + 408, 0]], { fill: color });
  });
  return defs(
    el('pattern', { id: 'grid', width: 24, height: 24, patternUnits: 'userSpaceOnUse' },
      path('M24 0 L0 0 L0 24', { fill: 'none', stroke: '#FFFFFF', 'stroke-width': 0.5, opacity: 0.08 })),
    blur('soft', 8), blur('cyan', 5),
  ) +
    rect(0, 0, 1200, 800, { fill: '#0B0B0E' }) +
    rect(0, 0, 1200, 800, { fill: 'url(#grid)' }) +
    group({ id: 'stripes' }, stripes) +
    text(80, 300, '10 PRINT "HELLO"', { 'font-family': MONO, 'font-size': 40, fill: '#E8E8E8' }) +
    text(80, 360, '20 GOTO 10', { 'font-family': MONO, 'font-size': 40, fill: '#E8E8E8' }) +
    rect(80, 384, 26, 40, { fill: '#E8E8E8' }) +
    text(80, 180, 'ZX SPECTRUM', { 'font-family': SANS, 'font-weight': 'bold', 'font-size': 76, fill: '#32C8E0', filter: 'url(#cyan)' }) +
    text(80, 180, 'ZX SPECTRUM', { 'font-family': SANS, 'font-weight': 'bold', 'font-size': 76, fill: '#E6FBFF' });
}

function pawPrint(x, y, angle, color) {
  return group({ transform: `rotate(${num(angle)} ${num(x)} ${num(y)})`, fill: color, opacity: 0.35 },
    ellipse(x, y + 10, 22, 18, {}) + ellipse(x - 22, y - 16, 8, 10, {}) + ellipse(x - 8, y - 28, 8, 10, {}) +
    ellipse(x + 8, y - 28, 8, 10, {}) + ellipse(x + 22, y - 16, 8, 10, {}));
}

function catlife() {
  const paws = [[140, 640, -20], [230, 560, -12], [330, 660, 10], [960, 600, 18], [1060, 690, 26], [1110, 520, 8]];
  let prints = '';
  for (const [x, y, a] of paws) prints += pawPrint(x, y, a, '#E8C9A0');
  return defs(radial('lamp', [[0, '#FFD79A', 0.55], [100, '#FFD79A', 0]])) +
    rect(0, 0, 1200, 800, { fill: '#2A1E1A' }) +
    glow(600, 260, 520, 'lamp') +
    group({ id: 'paws' }, prints) +
    group({ id: 'cat', fill: '#3B2E2A' },
      path('M760 700 Q900 690 880 600 Q870 560 830 600 Q840 660 740 670 Z') +
      ellipse(600, 560, 150, 170, {}) +
      circle(600, 360, 98, {}) +
      polygon([[520, 310], [530, 210], [590, 280]], {}) + polygon([[680, 310], [670, 210], [610, 280]], {}) +
      polygon([[532, 296], [538, 236], [574, 280]], { fill: '#D98C8C' }) + polygon([[668, 296], [662, 236], [626, 280]], { fill: '#D98C8C' }) +
      path('M540 470 Q560 480 556 500 M640 470 Q620 480 626 500 M600 430 L600 470', { stroke: '#554440', 'stroke-width': 8, fill: 'none' }) +
      ellipse(600, 400, 40, 28, { fill: '#5A4A45' }) +
      ellipse(562, 350, 16, 20, { fill: '#B8E060' }) + ellipse(638, 350, 16, 20, { fill: '#B8E060' }) +
      ellipse(562, 352, 5, 16, { fill: '#111111' }) + ellipse(638, 352, 5, 16, { fill: '#111111' }) +
      polygon([[590, 386], [610, 386], [600, 398]], { fill: '#D98C8C' }) +
      path('M560 400 L480 390 M560 408 L482 414 M640 400 L720 390 M640 408 L718 414', { stroke: '#E8DCD0', 'stroke-width': 2, fill: 'none' }) +
      ellipse(550, 714, 40, 22, {}) + ellipse(650, 714, 40, 22, {}));
}

function bone(x, y, angle) {
  return group({ transform: `rotate(${num(angle)} ${num(x)} ${num(y)})`, fill: '#F3EAD8' },
    rect(x - 34, y - 7, 68, 14, { rx: 6 }) + circle(x - 36, y - 9, 10, {}) + circle(x - 36, y + 9, 10, {}) +
    circle(x + 36, y - 9, 10, {}) + circle(x + 36, y + 9, 10, {}));
}

function doglife() {
  let tufts = '';
  for (let k = 0; k < 14; ++k) {
    const x = 40 + k * 86;
    tufts += path(`M${num(x)} 770 L${num(x + 6)} 744 L${num(x + 12)} 770 L${num(x + 18)} 748 L${num(x + 24)} 770 Z`, { fill: '#3E8E3A' });
  }
  return defs(radial('sun', [[0, '#FFF1A8'], [60, '#FFD54A', 0.8], [100, '#FFD54A', 0]])) +
    rect(0, 0, 1200, 800, { fill: '#9FD4F5' }) +
    glow(1000, 150, 160, 'sun') +
    path('M0 560 Q300 440 640 560 L640 800 L0 800 Z', { fill: '#6CC24A' }) +
    path('M420 600 Q820 460 1200 580 L1200 800 L420 800 Z', { fill: '#58AE3C' }) +
    group({ id: 'dog', fill: '#B9834A' },
      path('M680 690 Q760 650 740 600', { stroke: '#B9834A', 'stroke-width': 20, fill: 'none', 'stroke-linecap': 'round' }) +
      ellipse(600, 600, 120, 130, {}) +
      circle(600, 410, 90, {}) +
      ellipse(520, 420, 30, 62, { fill: '#8A5A2E', transform: 'rotate(18 520 420)' }) +
      ellipse(680, 420, 30, 62, { fill: '#8A5A2E', transform: 'rotate(-18 680 420)' }) +
      ellipse(600, 456, 46, 34, { fill: '#E3C196' }) +
      ellipse(600, 436, 14, 10, { fill: '#1A1A1A' }) +
      circle(568, 396, 9, { fill: '#1A1A1A' }) + circle(632, 396, 9, { fill: '#1A1A1A' }) +
      rect(540, 490, 120, 18, { rx: 8, fill: '#D93030' }) + circle(600, 518, 11, { fill: '#F5D23A' }) +
      rect(550, 660, 30, 80, { rx: 12 }) + rect(620, 660, 30, 80, { rx: 12 })) +
    group({ id: 'bones' }, bone(220, 720, -12) + bone(930, 740, 16) + bone(360, 660, 28)) +
    group({ id: 'grass' }, tufts);
}

function cloud(x, y, s) {
  return group({},
    ellipse(x, y + 44 * s, 120 * s, 12 * s, { fill: '#9CC8F0' }) +
    rect(x - 96 * s, y + 6 * s, 192 * s, 34 * s, { rx: 17 * s, fill: '#FFFFFF' }) +
    ellipse(x - 60 * s, y + 10 * s, 40 * s, 30 * s, { fill: '#FFFFFF' }) +
    ellipse(x - 18 * s, y - 14 * s, 46 * s, 40 * s, { fill: '#FFFFFF' }) +
    ellipse(x + 30 * s, y - 8 * s, 42 * s, 36 * s, { fill: '#FFFFFF' }) +
    ellipse(x + 68 * s, y + 12 * s, 34 * s, 26 * s, { fill: '#FFFFFF' }));
}

function bricks(x, y, count) {
  let out = '';
  for (let k = 0; k < count; ++k) out += rect(x + k * 48, y, 46, 46, { fill: '#C0602A', stroke: '#5A2A10', 'stroke-width': 2 });
  return out;
}

function mario() {
  const bush = (x, s) => path(`M${num(x - 70 * s)} 704 Q${num(x - 50 * s)} ${num(704 - 50 * s)} ${num(x)} ${num(704 - 40 * s)} ` +
    `Q${num(x + 50 * s)} ${num(704 - 60 * s)} ${num(x + 70 * s)} 704 Z`, { fill: '#3DA83A' });
  let ground = '';
  for (let k = 0; k < 25; ++k) ground += rect(k * 48, 704, 48, 48, { fill: '#B0521E', stroke: '#5A2A10', 'stroke-width': 2 }) +
    rect(k * 48, 752, 48, 48, { fill: '#B0521E', stroke: '#5A2A10', 'stroke-width': 2 });
  return rect(0, 0, 1200, 800, { fill: '#6B8CFF' }) +
    group({ id: 'clouds' }, cloud(200, 140, 1.2) + cloud(620, 100, 1) + cloud(980, 180, 0.8)) +
    group({ id: 'bushes' }, bush(160, 1.2) + bush(560, 0.9) + bush(1040, 1.1)) +
    group({ id: 'platforms' }, bricks(120, 500, 4) + bricks(420, 420, 3) + bricks(760, 360, 5) + bricks(860, 560, 3)) +
    group({ id: 'question' }, rect(540, 420, 46, 46, { fill: '#F8B800', stroke: '#7A4A00', 'stroke-width': 3 }) +
      text(563, 456, '?', { 'text-anchor': 'middle', 'font-family': SANS, 'font-weight': 'bold', 'font-size': 34, fill: '#7A4A00' })) +
    group({ id: 'pipe' }, rect(680, 584, 100, 120, { fill: '#2FA82F', stroke: '#0A4A0A', 'stroke-width': 3 }) +
      rect(668, 560, 124, 40, { fill: '#3CC23C', stroke: '#0A4A0A', 'stroke-width': 3 })) +
    group({ id: 'coins' }, ellipse(470, 360, 14, 22, { fill: '#FFD23A', stroke: '#B07A00', 'stroke-width': 3 }) +
      ellipse(900, 300, 14, 22, { fill: '#FFD23A', stroke: '#B07A00', 'stroke-width': 3 })) +
    group({ id: 'ground' }, ground);
}

// The box in which the desert scene draws no blotch: its middle stays clear for the crosshair.
export const CS_CLEAR_BOX = { x0: 300, x1: 1080, y0: 120, y1: 640 };

// The blotches' centres, in drawing order (tries inside the clear box drawn nowhere).
function csBlotches() {
  const r = seededRandom(21);
  const out = [];
  for (let k = 0; k < 26; ++k) {
    const cx = r() * 1200;
    const cy = r() * 800;
    const { x0, x1, y0, y1 } = CS_CLEAR_BOX;
    if (cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) continue;
    const radius = 60 + 96 * r();
    const corners = [];
    for (let c = 0; c < 7; ++c) {
      const reach = radius * (0.7 + 0.5 * r());
      const angle = (2 * PI * c) / 7;
      corners.push([cx + reach * detCos(angle), cy + 0.7 * reach * detSin(angle)]);
    }
    out.push({ cx, cy, corners });
  }
  return out;
}

function cs() {
  const r = seededRandom(9);
  let houses = '';
  for (let x = -20; x < 1200;) {
    const w = 60 + 120 * r();
    const h = 50 + 180 * detPow(r(), 1.4);
    houses += rect(x, 576 - h, w, h, { fill: '#C9A474', stroke: '#9C7A50', 'stroke-width': 2 });
    for (let gy = 576 - h + 16; gy + 18 <= 576 - 12; gy += 34) {
      for (let gx = x + 12; gx + 12 <= x + w - 10; gx += 28) {
        houses += rect(gx, gy, 12, 18, { fill: r() < 0.2 ? '#FFD88A' : '#4A3522' });
      }
    }
    x += w + 14;
  }
  let blotches = '';
  for (const { corners } of csBlotches()) blotches += polygon(corners, { fill: '#6B6B2E', opacity: 0.13 });
  const crate = (x, y, s) => group({}, rect(x, y, s, s, { fill: '#8A6234', stroke: '#4E3418', 'stroke-width': 4 }) +
    path(`M${num(x)} ${num(y)} L${num(x + s)} ${num(y + s)} M${num(x + s)} ${num(y)} L${num(x)} ${num(y + s)}`, { stroke: '#4E3418', 'stroke-width': 4 }));
  const bracket = (x, y, dx, dy) => path(`M${num(x)} ${num(y + dy)} L${num(x)} ${num(y)} L${num(x + dx)} ${num(y)}`,
    { stroke: '#7CFF6A', 'stroke-width': 3, fill: 'none' });
  return defs(
    linear('sky', [[0, '#F2C98A'], [55, '#E8B070'], [100, '#D89858']]),
    radial('sun', [[0, '#FFF4D0'], [50, '#FFE2A0', 0.6], [100, '#FFE2A0', 0]]),
  ) +
    rect(0, 0, 1200, 800, { fill: 'url(#sky)' }) +
    glow(300, 160, 180, 'sun') +
    group({ id: 'houses' }, houses) +
    rect(0, 576, 1200, 224, { fill: '#D2B07A' }) +
    crate(140, 500, 76) + crate(216, 520, 56) + crate(980, 488, 88) +
    rect(860, 420, 14, 156, { fill: '#5E4426' }) +
    rect(0, 540, 1200, 60, { fill: '#F5E2C0', opacity: 0.25 }) +
    group({ id: 'blotches' }, blotches) +
    group({ id: 'crosshair' },
      path('M600 360 L600 388 M600 412 L600 440 M560 400 L588 400 M612 400 L640 400', { stroke: '#7CFF6A', 'stroke-width': 3 }) +
      bracket(540, 340, 22, 22) + bracket(660, 340, -22, 22) + bracket(540, 460, 22, -22) + bracket(660, 460, -22, -22));
}

// The board's row edges: edge s of 8 at y = 268 + 548 t with half-width 138 + 744 t, t = (s / 8)^1.55.
export function chessEdges() {
  const edges = [];
  for (let s = 0; s <= 8; ++s) {
    const t = detPow(s / 8, 1.55);
    edges.push({ y: 268 + 548 * t, half: 138 + 744 * t });
  }
  return edges;
}

export const CHESS_LIGHT = '#DCC49E';
export const CHESS_DARK = '#4E3120';

function chess() {
  const edges = chessEdges();
  const at = (s, c) => 600 - edges[s].half + (2 * edges[s].half * c) / 8;
  let squares = '';
  for (let row = 0; row < 8; ++row) {
    for (let col = 0; col < 8; ++col) {
      const fill = (row + col) % 2 === 0 ? CHESS_LIGHT : CHESS_DARK;
      squares += polygon([[at(row, col), edges[row].y], [at(row, col + 1), edges[row].y],
        [at(row + 1, col + 1), edges[row + 1].y], [at(row + 1, col), edges[row + 1].y]], { fill });
    }
  }
  const piece = (x, foot, s, fill) => path(`M${num(x - 34 * s)} ${num(foot)} L${num(x + 34 * s)} ${num(foot)} ` +
    `L${num(x + 22 * s)} ${num(foot - 30 * s)} L${num(x + 12 * s)} ${num(foot - 100 * s)} ` +
    `Q${num(x + 28 * s)} ${num(foot - 130 * s)} ${num(x)} ${num(foot - 150 * s)} ` +
    `Q${num(x - 28 * s)} ${num(foot - 130 * s)} ${num(x - 12 * s)} ${num(foot - 100 * s)} ` +
    `L${num(x - 22 * s)} ${num(foot - 30 * s)} Z`, { fill });
  const king = (x, foot, s) => piece(x, foot, s, '#1A1210') +
    rect(x - 5 * s, foot - 196 * s, 10 * s, 48 * s, { fill: '#1A1210' }) +
    rect(x - 18 * s, foot - 182 * s, 36 * s, 10 * s, { fill: '#1A1210' });
  return defs(radial('lamp', [[0, '#FFE2B0', 0.45], [100, '#FFE2B0', 0]])) +
    rect(0, 0, 1200, 800, { fill: '#140E0A' }) +
    glow(600, 200, 520, 'lamp') +
    group({ id: 'board' }, squares) +
    king(480, 620, 1.5) + piece(700, 560, 1.1, '#1A1210') + piece(860, 700, 1.2, '#1A1210') +
    piece(330, 470, 0.7, '#EFE4CC');
}

// The far ridge with its samples near 72 % of the width pulled down to at least y = 502,
// the pull falling linearly to nothing at ±10 %.
export function rockiesFarRidge() {
  const samples = pointRidge(185, 576, 258, 11, 140, 2.5);
  return samples.map((y, i) => {
    const d = Math.abs(i / (samples.length - 1) - 0.72);
    if (d >= 0.1 || y >= 502) return y;
    return y + (1 - d / 0.1) * (502 - y);
  });
}

export function rockiesRidges() {
  return {
    far: rockiesFarRidge(),
    mid: pointRidge(202, 706, 156, 10, 120, 2),
    near: pointRidge(303, 760, 92, 9, 110, 2),
    fore: pointRidge(404, 786, 28, 9, 90, 1),
  };
}

function rockies() {
  const { far, mid, near, fore } = rockiesRidges();
  let sun = '';
  [[150, 0.12, 30], [110, 0.18, 20], [76, 0.3, 12], [52, 0.5, 6]].forEach(([rad, op, b], k) => {
    sun += circle(864, 486, rad, { fill: '#FFB060', opacity: op, filter: `url(#sun${k})` });
  });
  return defs(
    linear('sky', [[0, '#1C2450'], [45, '#6A3C6E'], [75, '#E0785A'], [100, '#F8B26A']]),
    blur('sun0', 30), blur('sun1', 20), blur('sun2', 12), blur('sun3', 6),
  ) +
    rect(0, 0, 1200, 800, { fill: 'url(#sky)' }) +
    group({ id: 'stars' }, starField(46, 41, [0, 0, 1200, 400], 0.5, 1.6, '#FFFFFF', 0.4)) +
    group({ id: 'sun' }, sun + circle(864, 486, 34, { fill: '#FFF1C8' })) +
    rect(0, 430, 1200, 40, { fill: '#F8C08A', opacity: 0.15 }) +
    path(ridgePath(far), { id: 'ridge-far', fill: '#3E4C6A' }) +
    group({ id: 'snow-far' }, snowCaps(far, 414, 1200, '#7E93A4')) +
    path(ridgePath(far, 1200, 800, false), { fill: 'none', stroke: '#FFB27A', 'stroke-width': 1.5, opacity: 0.5 }) +
    rect(0, 540, 1200, 50, { fill: '#E7A58A', opacity: 0.12 }) +
    path(ridgePath(mid), { id: 'ridge-mid', fill: '#2B3650' }) +
    group({ id: 'snow-mid' }, snowCaps(mid, 572, 1200, '#54697C')) +
    path(ridgePath(mid, 1200, 800, false), { fill: 'none', stroke: '#E89A6A', 'stroke-width': 1.2, opacity: 0.4 }) +
    path(ridgePath(near), { id: 'ridge-near', fill: '#1C2438' }) +
    group({ id: 'trees-back' }, spikeRow(fore.map((y) => y - 26), 18, 27, '#101826')) +
    path(ridgePath(fore), { id: 'ridge-fore', fill: '#0E1420' }) +
    group({ id: 'trees-front' }, spikeRow(fore.map((y) => y - 4), 34, 48, '#0A0F18'));
}

// The main bolt's eleven fixed points, from above the top edge down to the ridge.
export const LIGHTNING_BOLT = [[858, -40], [826, 60], [850, 140], [782, 236], [806, 318], [724, 412],
  [748, 486], [668, 574], [690, 640], [604, 712], [564, 770]];

function lightning() {
  const boltD = LIGHTNING_BOLT.map(([x, y], k) => `${k === 0 ? 'M' : 'L'}${num(x)} ${num(y)}`).join(' ');
  const strokes = [[54, '#6A7CFF', 0.18, 'url(#wide)'], [26, '#9AA8FF', 0.3, 'url(#mid)'], [10, '#C9D2FF', 0.6, 'url(#thin)'],
    [3, '#F2F4FF', 0.9, undefined], [1.4, '#FFFFFF', 1, undefined]];
  let bolt = '';
  for (const [width, color, opacity, filter] of strokes) {
    bolt += path(boltD, { fill: 'none', stroke: color, 'stroke-width': width, opacity, filter, 'stroke-linejoin': 'round' });
  }
  const branches = ['M850 140 L904 206 L892 262', 'M782 236 L716 282 L690 350', 'M724 412 L802 470 L812 530', 'M668 574 L600 612 L586 660'];
  let branchLines = '';
  for (const d of branches) branchLines += path(d, { fill: 'none', stroke: '#DDE3FF', 'stroke-width': 2, opacity: 0.8 });
  let clouds = '';
  const cloudSpots = [[120, 60, 260, 70], [420, 30, 300, 80], [760, 50, 280, 76], [1080, 70, 260, 72], [260, 150, 240, 60],
    [620, 140, 300, 64], [980, 170, 240, 58]];
  for (const [x, y, rx, ry] of cloudSpots) clouds += ellipse(x, y, rx, ry, { fill: '#1A1F33', opacity: 0.85, filter: 'url(#cloud)' });
  const r = seededRandom(9);
  let rain = '';
  for (let k = 0; k < 300; ++k) {
    const x = r() * 1240;
    const y = r() * 800;
    const length = 10 + 18 * r();
    const opacity = 0.05 + 0.13 * r();
    rain += el('line', { x1: x, y1: y, x2: x - 9, y2: y + length, stroke: '#C8D4FF', 'stroke-width': 1, opacity });
  }
  return defs(
    radial('flash', [[0, '#B8C4FF', 0.45], [100, '#B8C4FF', 0]]),
    blur('wide', 14), blur('mid', 7), blur('thin', 3), blur('cloud', 22),
  ) +
    rect(0, 0, 1200, 800, { fill: '#080A14' }) +
    glow(860, 40, 380, 'flash') + glow(300, 20, 300, 'flash') +
    group({ id: 'clouds' }, clouds) +
    path('M300 120 L286 200 L310 250 L280 330', { fill: 'none', stroke: '#8C98D8', 'stroke-width': 2, opacity: 0.3 }) +
    group({ id: 'bolt' }, bolt) +
    group({ id: 'branches' }, branchLines) +
    path(ridgePath(sineRidge(5, 780, 26, 2)), { id: 'ridge', fill: '#05060C' }) +
    group({ id: 'rain' }, rain) +
    glow(620, 760, 260, 'flash');
}

// ---- The table -------------------------------------------------------------------------

const SCENES = {
  moon, america, pattaya, burgers, sushi, amiga, msx, colecovision,
  'zx-spectrum': zxSpectrum, catlife, doglife, mario, cs, chess, rockies, lightning,
};

export const BACKDROP_NAMES = Object.keys(SCENES);

// A scene's SVG content, before it is wrapped (for tests and for looking at one alone).
export function backdropContent(name) {
  return SCENES[name]();
}

// Built once, here, when the script loads.
export const BACKDROPS = Object.freeze(Object.fromEntries(BACKDROP_NAMES.map((name) => [name, svgBackdrop(SCENES[name]())])));
