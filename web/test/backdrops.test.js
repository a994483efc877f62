// The drawn theme backdrops: the building blocks against small hand-worked cases, the
// scenes' structure, the committed digests in node and in headless Chromium, and each scene
// rendered by rsvg-convert to a picture that is not blank.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import {
  BACKDROPS, BACKDROP_NAMES, CHESS_DARK, CHESS_LIGHT, CS_CLEAR_BOX, LIGHTNING_BOLT, MOON_CENTRE,
  backdropContent, interpolateLevels, pointRidge, ridgePath, round1, rockiesFarRidge, seededRandom, sineRidge,
  snowCaps, spikeRow, starField, starPath, starPoints, svgBackdrop,
} from '../src/backdrops.js';
import { detCos, detExp, detLog, detPow, detSin } from '../src/backdrop-math.js';
import { openBrowser, openPage } from './support/browser.js';

const DIGESTS = JSON.parse(readFileSync(new URL('./fixtures/backdrop-digests.json', import.meta.url), 'utf8'));
const PREFIX = 'url("data:image/svg+xml,';
const svgText = (value) => decodeURIComponent(value.slice(PREFIX.length, -2));
const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

// The generator written out by hand, as the page's own one must behave.
function lcg(seed) {
  let s = BigInt.asUintN(32, BigInt(seed));
  if (s === 0n) s = 1n;
  return () => {
    s = (s * 1664525n + 1013904223n) % 4294967296n;
    return Number(s) / 4294967296;
  };
}

const attrs = (tag) => Object.fromEntries([...tag.matchAll(/([\w-]+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));
const tags = (text, name) => [...text.matchAll(new RegExp(`<${name}\\b[^>]*>`, 'g'))].map((m) => attrs(m[0]));
const groupOf = (text, id) => {
  const m = text.match(new RegExp(`<g id="${id}"[^>]*>(.*?)</g>`));
  assert.ok(m, `no group ${id}`);
  return m[1];
};

test('the seeded generator, rounding and the wrapper', () => {
  const r = seededRandom(1);
  assert.equal(r(), 1015568748 / 4294967296);
  const zero = seededRandom(0);
  const one = seededRandom(1);
  for (let i = 0; i < 5; ++i) assert.equal(zero(), one());
  // a negative seed is its unsigned 32-bit value
  const neg = seededRandom(-1);
  const big = seededRandom(4294967295);
  const ref = lcg(4294967295);
  for (let i = 0; i < 5; ++i) { const v = ref(); assert.equal(neg(), v); assert.equal(big(), v); }
  for (const [x, want] of [[0.25, 0.3], [-0.25, -0.2], [1.05, 1.1], [2.44, 2.4], [-2.45, -2.4], [7, 7]]) {
    assert.equal(round1(x), want, String(x));
  }
  const url = svgBackdrop('<rect/>', 10, 20);
  assert.equal(url, `url("data:image/svg+xml,${encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20" viewBox="0 0 10 20"><rect/></svg>')}")`);
});

test('the deterministic sine, cosine and power agree with the engine\'s own', () => {
  for (let x = -20; x <= 20; x += 0.0137) {
    assert.ok(Math.abs(detSin(x) - Math.sin(x)) < 1e-13, `sin ${x}`);
    assert.ok(Math.abs(detCos(x) - Math.cos(x)) < 1e-13, `cos ${x}`);
  }
  for (let x = 0.0001; x < 1.5; x += 0.0031) {
    assert.ok(Math.abs(detLog(x) - Math.log(x)) < 1e-14 * Math.max(1, Math.abs(Math.log(x))), `log ${x}`);
    for (const y of [1.35, 1.4, 1.5, 1.55, 2.4]) {
      const want = Math.pow(x, y);
      assert.ok(Math.abs(detPow(x, y) - want) <= 1e-13 * want, `pow ${x} ${y}`);
    }
  }
  assert.ok(Math.abs(detExp(1) - Math.E) < 1e-15);
  assert.equal(detPow(0, 1.35), 0);
});

test('starField draws x, y, radius and opacity in that order', () => {
  const r = lcg(7);
  const want = [];
  for (let i = 0; i < 3; ++i) {
    const x = 10 + r() * 90;
    const y = 20 + r() * 30;
    const radius = 1 + r() * 2;
    const opacity = Math.round(0.8 * (0.45 + 0.55 * r()) * 100) / 100;
    want.push({ cx: String(round1(x)), cy: String(round1(y)), r: String(round1(radius)), fill: '#fff', opacity: String(opacity) });
  }
  assert.deepEqual(tags(starField(3, 7, [10, 20, 100, 50], 1, 3, '#fff', 0.8), 'circle'), want);
});

test('starPath has ten points, alternately at the full radius and 0.4 of it, from straight up', () => {
  const pts = starPoints(100, 100, 10);
  assert.equal(pts.length, 10);
  assert.deepEqual(pts[0], [100, 90]);
  assert.deepEqual(pts[1], [round1(100 + 4 * Math.cos(-Math.PI / 2 + Math.PI / 5)), round1(100 + 4 * Math.sin(-Math.PI / 2 + Math.PI / 5))]);
  assert.deepEqual(pts[5], [100, 104]);
  assert.deepEqual(pts[2], [109.5, 96.9]);
  const d = attrs(starPath(100, 100, 10, 'red', 0.5)).d;
  assert.match(d, /^M100 90 L/);
  assert.match(d, / Z$/);
  assert.equal(d.split(/[ML]/).filter((s) => s.trim()).length, 10);
});

test('sineRidge: one component, its frequency, phase and weight drawn in order', () => {
  const r = lcg(3);
  const f = 1 + Math.floor(4 * r());
  const phase = 2 * Math.PI * r();
  r(); // the weight: with one component it cancels out of the mean
  const got = sineRidge(3, 100, 50, 1, 5, 2);
  assert.equal(got.length, 5);
  for (let i = 0; i < 5; ++i) {
    const m = Math.abs(Math.sin(Math.PI * (i / 4) * f + phase));
    assert.ok(Math.abs(got[i] - (100 - 50 * m * m)) < 1e-9, `sample ${i}`);
  }
});

test('pointRidge: ends redrawn, then the jitter after every control point', () => {
  const r = lcg(12);
  const levels = [0, 1, 2].map(() => 0.25 + 0.75 * Math.pow(r(), 1.35));
  levels[0] = 0.15 + 0.2 * r();
  levels[2] = 0.15 + 0.2 * r();
  const plain = pointRidge(12, 500, 100, 3, 5);
  const want = [levels[0], (levels[0] + levels[1]) / 2, levels[1], (levels[1] + levels[2]) / 2, levels[2]].map((l) => 500 - 100 * l);
  plain.forEach((y, i) => assert.ok(Math.abs(y - want[i]) < 1e-9, `sample ${i}`));
  const jittered = pointRidge(12, 500, 100, 3, 5, 4);
  jittered.forEach((y, i) => assert.ok(Math.abs(y - (want[i] + (r() - 0.5) * 4)) < 1e-9, `jitter ${i}`));
  // a segment of zero width counts as a millionth
  assert.equal(interpolateLevels([0, 0.5, 0.5, 1], [0, 1, 3, 2], 0.5), 1);
  assert.ok(Math.abs(interpolateLevels([0, 0.5, 0.5, 1], [0, 1, 3, 2], 0.75) - 2.5) < 1e-12);
  assert.equal(interpolateLevels([0, 0, 1], [1, 2, 4], 0), 1);
});

test('ridgePath with and without its closing part', () => {
  assert.equal(ridgePath([10, 20.04, 30.05], 100, 50), 'M0 10 L50 20 L100 30.1 L100 50 L0 50 Z');
  assert.equal(ridgePath([10, 20, 30], 100, 50, false), 'M0 10 L50 20 L100 30');
});

test('snowCaps: a peak above the line over at least 12 pixels, a cap and its shade', () => {
  // step 10: the run from sample 1 to 3 spans 20 pixels
  const caps = tags(snowCaps([100, 40, 20, 45, 100], 50, 40), 'polygon');
  assert.deepEqual(caps, [
    { points: '10,50 20,20 30,50', fill: '#C6D5E2' },
    { points: '20,20 30,50 25,50', fill: '#7E93A4', opacity: '0.45' },
  ]);
  // step 5: the same run spans 10 pixels, under 12: nothing
  assert.equal(snowCaps([100, 40, 20, 45, 100], 50, 20), '');
  // a peak below the line draws nothing; a plateau's first sample is no peak
  assert.equal(snowCaps([100, 60, 55, 60, 100], 50, 40), '');
});

test('spikeRow: its seed, place and height per tree', () => {
  const samples = [100, 110, 120, 130, 140];
  const r = lcg(2 * 31 + 10000);
  const trees = tags(spikeRow(samples, 2, 10, '#000', 400), 'polygon');
  assert.equal(trees.length, 2);
  for (let l = 0; l < 2; ++l) {
    const x = ((l + 0.5) / 2) * 400 + (r() - 0.5) * 0.7 * 200;
    const h = 10 * (0.7 + 0.6 * r());
    const foot = samples[Math.round((x / 400) * 4)] + 2;
    assert.equal(trees[l].points, [[x - 0.34 * h, foot], [x, foot - h], [x + 0.34 * h, foot]]
      .map(([a, b]) => `${round1(a)},${round1(b)}`).join(' '));
  }
});

test('the scenes carry their given structure', () => {
  assert.deepEqual(BACKDROP_NAMES, ['moon', 'america', 'pattaya', 'burgers', 'sushi', 'amiga', 'msx', 'colecovision',
    'zx-spectrum', 'catlife', 'doglife', 'mario', 'cs', 'chess', 'rockies', 'lightning']);

  const moon = backdropContent('moon');
  const stars = tags(groupOf(moon, 'stars'), 'circle');
  assert.equal(stars.length, 230);
  for (const s of stars) assert.ok(+s.cx >= 0 && +s.cx <= 1200 && +s.cy >= 0 && +s.cy <= 780);
  const disc = tags(moon, 'circle').find((c) => c.id === 'disc');
  assert.deepEqual([+disc.cx, +disc.cy, +disc.r], [...MOON_CENTRE, 132]);

  const america = backdropContent('america');
  const flagStars = tags(groupOf(america, 'flag-stars'), 'path');
  assert.ok(flagStars.length > 0);
  for (const s of flagStars) assert.ok(+s.d.match(/^M([\d.]+)/)[1] < 1050);
  const stripes = tags(groupOf(america, 'stripes'), 'rect');
  assert.equal(stripes.length, 7);
  assert.deepEqual(stripes.map((s) => +s.y), [452, 502, 552, 602, 652, 702, 752]);
  assert.deepEqual(stripes.map((s) => s.fill), ['#A61E2E', '#8C1626', '#A61E2E', '#8C1626', '#A61E2E', '#8C1626', '#A61E2E']);

  const squares = tags(groupOf(backdropContent('chess'), 'board'), 'polygon');
  assert.equal(squares.length, 64);
  squares.forEach((sq, k) => {
    const row = Math.floor(k / 8);
    assert.equal(sq.fill, (row + (k % 8)) % 2 === 0 ? CHESS_LIGHT : CHESS_DARK, `square ${k}`);
  });

  const lightning = backdropContent('lightning');
  assert.equal(tags(groupOf(lightning, 'rain'), 'line').length, 300);
  const bolt = tags(groupOf(lightning, 'bolt'), 'path');
  assert.equal(bolt.length, 5);
  const boltD = LIGHTNING_BOLT.map(([x, y], k) => `${k === 0 ? 'M' : 'L'}${x} ${y}`).join(' ');
  for (const stroke of bolt) assert.equal(stroke.d, boltD);
  assert.deepEqual(bolt.map((b) => +b['stroke-width']), [54, 26, 10, 3, 1.4]);
  assert.deepEqual([LIGHTNING_BOLT[0], LIGHTNING_BOLT[10]], [[858, -40], [564, 770]]);

  const rockies = backdropContent('rockies');
  for (const id of ['ridge-far', 'ridge-mid', 'ridge-near', 'ridge-fore']) assert.match(rockies, new RegExp(`id="${id}"`));
  assert.ok(tags(groupOf(rockies, 'snow-far'), 'polygon').length > 0, 'the far ridge has snow');
  assert.match(rockies, /<g id="snow-mid">/);
  assert.equal(tags(groupOf(rockies, 'trees-front'), 'polygon').length, 34);
  assert.equal(tags(groupOf(rockies, 'trees-back'), 'polygon').length, 18);
  const far = rockiesFarRidge();
  // near 72 % of the width the pull is almost whole: the notch the sun sets in
  far.forEach((y, i) => { if (Math.abs(i / (far.length - 1) - 0.72) < 0.001) assert.ok(y > 500, String(y)); });

  const blotches = tags(groupOf(backdropContent('cs'), 'blotches'), 'polygon');
  assert.ok(blotches.length > 0 && blotches.length < 26);
  for (const b of blotches) {
    const corners = b.points.split(' ').map((p) => p.split(',').map(Number));
    // the centre is the mean of the corners only roughly; the kept-free box is far wider than a blotch is off
    const cx = corners.reduce((s, p) => s + p[0], 0) / 7;
    const cy = corners.reduce((s, p) => s + p[1], 0) / 7;
    const { x0, x1, y0, y1 } = CS_CLEAR_BOX;
    assert.ok(!(cx >= x0 + 40 && cx <= x1 - 40 && cy >= y0 + 40 && cy <= y1 - 40), `blotch at ${cx},${cy}`);
  }
});

test('every scene is a well-formed SVG of 1200 × 800 and the table is built once', () => {
  for (const name of BACKDROP_NAMES) {
    const text = svgText(BACKDROPS[name]);
    assert.match(text, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="1200" height="800" viewBox="0 0 1200 800">/);
    assert.ok(!/NaN|undefined|Infinity/.test(text), name);
    assert.ok(Object.isFrozen(BACKDROPS));
  }
});

test('the digests of the sixteen texts are the committed ones', () => {
  const got = Object.fromEntries(BACKDROP_NAMES.map((name) => [name, sha256(svgText(BACKDROPS[name]))]));
  assert.deepEqual(got, DIGESTS);
});

// Decodes an 8-bit RGB or RGBA PNG as rsvg-convert writes it.
function decodePng(buffer) {
  let pos = 8;
  let width = 0;
  let height = 0;
  let channels = 4;
  const idat = [];
  while (pos < buffer.length) {
    const length = buffer.readUInt32BE(pos);
    const type = buffer.toString('latin1', pos + 4, pos + 8);
    const data = buffer.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.equal(data[8], 8);
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') idat.push(data);
    pos += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const e = a + b - c;
        const pa = Math.abs(e - a); const pb = Math.abs(e - b); const pc = Math.abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = (v + p) & 255;
    }
  }
  return { width, height, channels, pixels: out };
}

test('rsvg-convert renders every scene to a 1200 × 800 picture that is not blank', () => {
  for (const name of BACKDROP_NAMES) {
    const run = spawnSync('rsvg-convert', ['--format=png'], { input: svgText(BACKDROPS[name]), maxBuffer: 64 << 20 });
    assert.equal(run.status, 0, `${name}: ${run.stderr}`);
    const { width, height, channels, pixels } = decodePng(run.stdout);
    assert.deepEqual([width, height], [1200, 800], name);
    // luminance variance over a grid of pixels, transparent ones counted as black
    let sum = 0; let sum2 = 0; let n = 0;
    for (let y = 0; y < height; y += 4) {
      for (let x = 0; x < width; x += 4) {
        const i = (y * width + x) * channels;
        const alpha = channels === 4 ? pixels[i + 3] / 255 : 1;
        const l = alpha * (0.2126 * pixels[i] + 0.7152 * pixels[i + 1] + 0.0722 * pixels[i + 2]);
        sum += l; sum2 += l * l; ++n;
      }
    }
    const variance = sum2 / n - (sum / n) ** 2;
    assert.ok(variance > 50, `${name}: luminance variance ${variance.toFixed(1)}`);
  }
});

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

test('headless Chromium builds the same sixteen texts, quickly', async () => {
  const page = await openPage(env, { path: '/test/fixtures/kit.html' });
  const { texts, ms } = await page.evaluate(async () => {
    const t0 = performance.now();
    const m = await import(`/src/backdrops.js?fresh=${Date.now()}`);
    const ms = performance.now() - t0;
    const cut = 'url("data:image/svg+xml,'.length;
    return { ms, texts: Object.fromEntries(m.BACKDROP_NAMES.map((n) => [n, decodeURIComponent(m.BACKDROPS[n].slice(cut, -2))])) };
  });
  const got = Object.fromEntries(Object.entries(texts).map(([n, t]) => [n, sha256(t)]));
  assert.deepEqual(got, DIGESTS);
  console.log(`backdrops: the table built in ${ms.toFixed(1)} ms at script load in headless Chromium`);
  await page.context().close();
});
