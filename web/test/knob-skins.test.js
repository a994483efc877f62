// Knob skins: the style list and the stored choice in node, and pictured knobs in headless
// Chromium: their layers, marks, turns and the one request per picture.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { useStorage } from '../src/settings.js';
import { KNOB_STYLES, findKnobStyle, currentKnobStyle, storeKnobStyle } from '../src/knob-skins.js';
import { openBrowser, openPage } from './support/browser.js';

const WHITE = ['walnut', 'scalloped', 'lava-blue', 'coral-amber', 'grille', 'gold-blue'];
const PRINTED = ['gold-black', 'scalloped-steel', 'knurl-cyan'];

let store;
beforeEach(() => {
  const map = new Map();
  store = { map, getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, String(v)) };
  useStorage(store);
});

test('twenty-two knob styles, painted first, each picture under /knobs/ with its mark', () => {
  assert.deepEqual(KNOB_STYLES.map((s) => s.id), ['painted', 'brushed-fluted', 'brushed', 'walnut', 'oak',
    'scalloped', 'ivory', 'glass', 'smoked-glass', 'gold-rosette', 'nautilus', 'gold-emerald', 'tech-ring',
    'lava-blue', 'meteorite', 'coral-amber', 'grille', 'gold-black', 'coral-bone', 'scalloped-steel',
    'knurl-cyan', 'gold-blue']);
  assert.equal(KNOB_STYLES[0].image, undefined);
  for (const s of KNOB_STYLES.slice(1)) {
    assert.equal(s.image, `/knobs/${s.id}.png`);
    let mark = '#0B0E12';
    if (WHITE.includes(s.id)) mark = '#FFFFFF';
    if (PRINTED.includes(s.id) || s.id === 'tech-ring') mark = null;
    assert.equal(s.mark, mark, s.id);
    assert.equal(s.hasMark, !PRINTED.includes(s.id), s.id);
    assert.equal(s.glowMark, s.id === 'tech-ring', s.id);
  }
});

test('unknown knob styles are painted, when found, stored and read back', () => {
  for (const [given, want] of [['walnut', 'walnut'], ['tech-ring', 'tech-ring'], ['nope', 'painted'],
    [null, 'painted'], [7, 'painted'], ['', 'painted']]) {
    assert.equal(findKnobStyle(given).id, want);
    storeKnobStyle(given);
    assert.equal(store.map.get('moravox.knobStyle'), JSON.stringify(want));
    store.map.set('moravox.knobStyle', JSON.stringify(given));
    assert.equal(currentKnobStyle().id, want);
  }
  store.map.clear();
  assert.equal(currentKnobStyle().id, 'painted');
});

// ---- in the browser ---------------------------------------------------------------------------

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

async function skinsPage(options) {
  const page = await openPage(env, { path: '/test/fixtures/skins.html', ...options });
  await page.waitForFunction(() => window.skinsReady === true);
  return page;
}

// Builds one knob per value (0..1 range) in #host and answers nothing.
async function placeKnobs(page, values, size = 'md') {
  await page.evaluate(([vs, sz]) => {
    const host = document.getElementById('host');
    host.textContent = '';
    for (const v of vs) host.append(window.skins.controls.buildKnob({ value: v, range: { min: 0, max: 1 }, size: sz }));
  }, [values, size]);
}

const turnOf = (page, selector) => page.evaluate((sel) => [...document.querySelectorAll(sel)].map((el) => {
  const m = new DOMMatrix(getComputedStyle(el).transform);
  return Math.round((Math.atan2(m.b, m.a) * 180) / Math.PI);
}), selector);

test('the knob sheet is built once, however often a style is applied, and names the style on the root', async () => {
  const page = await skinsPage();
  const got = await page.evaluate(() => {
    const { knobSkins } = window.skins;
    for (let i = 0; i < 50; i++) knobSkins.applyKnobStyle(knobSkins.KNOB_STYLES[i % 22]);
    knobSkins.applyKnobStyle(knobSkins.findKnobStyle('oak'));
    const oak = document.documentElement.getAttribute('data-knob');
    knobSkins.applyKnobStyle(null);
    return { sheets: document.querySelectorAll('#knob-sheet').length, oak,
      after: document.documentElement.getAttribute('data-knob') };
  });
  assert.deepEqual(got, { sheets: 1, oak: 'oak', after: 'painted' });
  await page.context().close();
});

test('a pictured knob: picture at the back, lit arc over it, face, pointer and track clear; painted the other way round', async () => {
  const page = await skinsPage();
  await placeKnobs(page, [0.5]);
  const look = (style) => page.evaluate((id) => {
    const { knobSkins } = window.skins;
    knobSkins.applyKnobStyle(knobSkins.findKnobStyle(id));
    const q = (c) => getComputedStyle(document.querySelector(`.knob ${c}`));
    return { layers: [...document.querySelector('.knob').children].map((c) => c.getAttribute('class')),
      img: q('.knob-img').display, picture: q('.knob-img').backgroundImage, face: q('.knob-face').opacity,
      track: q('.knob-track').opacity, value: [q('.knob-value').opacity, q('.knob-value').visibility],
      ring: getComputedStyle(document.querySelector('.knob')).backgroundImage };
  }, style);
  const walnut = await look('walnut');
  assert.deepEqual(walnut.layers, ['knob-img', 'knob-arc', 'knob-face']);
  assert.equal(walnut.img, 'block');
  assert.match(walnut.picture, /\/knobs\/walnut\.png"\)$/);
  assert.deepEqual([walnut.face, walnut.track, walnut.value, walnut.ring], ['0', '0', ['1', 'visible'], 'none']);
  const painted = await look('painted');
  assert.equal(painted.img, 'none');
  assert.deepEqual([painted.face, painted.track], ['1', '1']);
  assert.match(painted.ring, /repeating-conic-gradient/);
  await page.context().close();
});

test('marks: white on six caps, none on printed pointers, the accent on the tech ring, near-black elsewhere', async () => {
  const page = await skinsPage();
  await placeKnobs(page, [0.3]);
  const marks = await page.evaluate(() => {
    const { knobSkins, controls } = window.skins;
    controls.previewColoredGlow(false);
    document.documentElement.style.setProperty('--accent', '#1e9bff');
    const out = {};
    for (const s of knobSkins.KNOB_STYLES.slice(1)) {
      knobSkins.applyKnobStyle(s);
      const m = getComputedStyle(document.querySelector('.knob-mark'));
      out[s.id] = m.display === 'none' ? 'none' : m.backgroundColor;
    }
    return out;
  });
  for (const [id, colour] of Object.entries(marks)) {
    let want = 'rgb(11, 14, 18)';
    if (WHITE.includes(id)) want = 'rgb(255, 255, 255)';
    if (PRINTED.includes(id)) want = 'none';
    if (id === 'tech-ring') want = 'rgb(30, 155, 255)';
    assert.equal(colour, want, id);
  }
  await page.context().close();
});

test('with the colored glow the tech ring marks each knob in its own value colour', async () => {
  const page = await skinsPage();
  await placeKnobs(page, [0.1, 0.9]);
  const got = await page.evaluate(() => {
    const { knobSkins, controls } = window.skins;
    controls.previewColoredGlow(true);
    knobSkins.applyKnobStyle(knobSkins.findKnobStyle('tech-ring'));
    const colours = [...document.querySelectorAll('.knob-mark')].map((m) => getComputedStyle(m).backgroundColor);
    const glows = [...document.querySelectorAll('.ctl')].map((c) => {
      const probe = document.createElement('i');
      probe.style.color = c.style.getPropertyValue('--glow-color');
      document.body.append(probe);
      const rgb = getComputedStyle(probe).color;
      probe.remove();
      return rgb;
    });
    controls.previewColoredGlow(false);
    const skin = [...document.querySelectorAll('.knob-mark')].map((m) => getComputedStyle(m).backgroundColor);
    return { colours, glows, skin, glow: document.documentElement.getAttribute('data-glow') };
  });
  assert.notEqual(got.colours[0], got.colours[1]);
  assert.deepEqual(got.colours, got.glows);
  assert.equal(got.glow, 'skin');
  assert.equal(got.skin[0], got.skin[1]);
  await page.context().close();
});

test('picture and pointer turn −135° at the minimum, upright at the middle, +135° at the maximum', async () => {
  const page = await skinsPage();
  await placeKnobs(page, [0, 0.5, 1], 'xl');
  await page.evaluate(() => window.skins.knobSkins.applyKnobStyle(window.skins.knobSkins.findKnobStyle('gold-black')));
  assert.deepEqual(await turnOf(page, '.knob-img'), [-135, 0, 135]);
  assert.deepEqual(await turnOf(page, '.knob-ptr'), [-135, 0, 135]);
  await page.context().close();
});

test('forty knobs of three sizes ask for their picture once', async () => {
  const asked = [];
  const page = await skinsPage({ prepare: (p) => p.on('request', (r) => {
    if (r.url().includes('/knobs/')) asked.push(new URL(r.url()).pathname);
  }) });
  for (const size of ['xs', 'md', 'xl']) {
    await page.evaluate((sz) => {
      for (let i = 0; i < 14; i++) {
        document.getElementById('host').append(window.skins.controls.buildKnob({ value: i / 13, range: { min: 0, max: 1 }, size: sz }));
      }
    }, size);
  }
  await page.evaluate(() => window.skins.knobSkins.applyKnobStyle(window.skins.knobSkins.findKnobStyle('meteorite')));
  await page.waitForFunction(() => [...document.querySelectorAll('.knob-img')].every((el) => el.offsetWidth > 0));
  await page.waitForTimeout(200);
  assert.deepEqual(asked, ['/knobs/meteorite.png']);
  await page.context().close();
});
