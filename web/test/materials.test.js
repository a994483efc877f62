// Panel materials: the lookups and the stored choice in node, and what a material does to
// the page's root, its plates and its chips in headless Chromium.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { useStorage } from '../src/settings.js';
import { MATERIALS, findMaterial, currentMaterial, storeMaterial } from '../src/materials.js';
import { openBrowser, openPage } from './support/browser.js';

function fakeStorage() {
  const map = new Map();
  return { map, getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, String(v)) };
}

let store;
beforeEach(() => { store = fakeStorage(); useStorage(store); });

test('the twenty materials stand in the order of the Skins dialog', () => {
  assert.deepEqual(MATERIALS.map((m) => m.id), ['original', 'glass', 'moog', 'roland', 'korg', 'hydrasynth',
    'tan-leather', 'marble', 'linen', 'black-suede', 'speckled-grey', 'cork', 'bronze-patina', 'charcoal-twill',
    'pale-concrete', 'brushed-metal', 'grass', 'rusted-metal', 'sand', 'water']);
});

test('old ids are read as their targets and unknown ids as original, when found, stored and read back', () => {
  const cases = [
    ['metallic', 'brushed-metal'], ['wooden', 'original'], ['metal-wood', 'original'], ['cork', 'cork'],
    ['glass', 'glass'], ['no-such-plate', 'original'], ['', 'original'], [null, 'original'], [42, 'original'],
    ['constructor', 'original'], ['__proto__', 'original'],
  ];
  for (const [given, want] of cases) {
    assert.equal(findMaterial(given).id, want, `find ${JSON.stringify(given)}`);
    storeMaterial(given);
    assert.equal(store.map.get('moravox.material'), JSON.stringify(want), `store ${JSON.stringify(given)}`);
    store.map.set('moravox.material', JSON.stringify(given));
    assert.equal(currentMaterial().id, want, `current with ${JSON.stringify(given)} stored`);
  }
  store.map.clear();
  assert.equal(currentMaterial().id, 'original');
  store.map.set('moravox.material', '{broken');
  assert.equal(currentMaterial().id, 'original');
});

test('a texture takes its plate, edges, text and knob face from its tone, and its accent when it has one', () => {
  const cases = [
    // id, fg, plate-hi, plate-lo, group-border, knob-top, accent
    ['marble', '#161A1F', 'rgba(255,255,255,0.75)', 'rgba(0,0,0,0.30)', 'rgba(20,24,28,0.45)', '#f6f8fa', undefined],
    ['cork', '#F4F0E8', 'rgba(255,255,255,0.34)', 'rgba(0,0,0,0.55)', 'rgba(255,255,255,0.20)', '#f6f8fa', '#C08040'],
    ['grass', '#F2EFE9', 'rgba(255,255,255,0.16)', 'rgba(0,0,0,0.78)', 'rgba(255,255,255,0.20)', '#eef2f6', '#7FB84A'],
  ];
  for (const [id, fg, hi, lo, groupBorder, knobTop, accent] of cases) {
    const { vars, css } = findMaterial(id);
    assert.equal(vars['group-bg'], `url("/materials/${id}.jpg") 0 0 / 256px 256px repeat`);
    assert.deepEqual([vars.fg, vars['plate-hi'], vars['plate-lo'], vars['group-border'], vars['knob-top']],
      [fg, hi, lo, groupBorder, knobTop], id);
    assert.equal(vars['plate-shadow'], 'rgba(0,0,0,0.55)');
    assert.equal(vars.accent, accent, id);
    assert.equal(vars['arc-glow'], accent && `${accent}88`, id);
    assert.match(css, /\.env-tab\.active \{ background: color-mix\(in srgb, var\(--panel-alt\) 74%, var\(--accent\) 26%\); \}/);
  }
  assert.equal(findMaterial('cork').vars['arc-glow'], '#C0804088');
});

test('the panel styles set their own values and leave out what the theme keeps', () => {
  const moog = findMaterial('moog').vars;
  assert.equal(moog.accent, '#E8D9B0');
  assert.equal(moog['arc-dim'], '#5c5340');
  assert.match(moog['group-bg'], /^linear-gradient\(90deg, rgba\(138,92,51,0\.98\) 0 7px, .*, #1a1c1f$/);
  const glass = findMaterial('glass').vars;
  for (const kept of ['accent', 'accent-soft', 'accent-fg', 'arc-glow']) assert.equal(glass[kept], undefined, kept);
  assert.match(glass['group-bg'], /rgba\(12, 22, 36, 0\.42\)$/);
  assert.deepEqual(findMaterial('original').vars, {});
  assert.equal(findMaterial('original').css, undefined);
});

// ---- in the browser ---------------------------------------------------------------------------

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

async function skinsPage() {
  const page = await openPage(env, { path: '/test/fixtures/skins.html' });
  await page.waitForFunction(() => window.skinsReady === true);
  return page;
}

test('applying materials: no doubled prefix, one extra sheet at most, original keeps the theme plate', async () => {
  const page = await skinsPage();
  const got = await page.evaluate(() => {
    const { materials } = window.skins;
    const root = document.documentElement;
    const group = document.createElement('section');
    group.className = 'group';
    document.getElementById('host').append(group);
    // The theme's derived plate, as the theme sets it before the material.
    root.style.setProperty('--group-bg', 'rgb(16, 39, 92)');
    materials.applyMaterial(materials.findMaterial('original'));
    const plain = getComputedStyle(group).backgroundColor;
    const extrasAfterOriginal = document.querySelectorAll('#material-extra').length;
    materials.applyMaterial({ id: 'x', vars: { '--pre-set': 'red', 'bare': 'blue' }, css: '.a {}' });
    const names = [...root.style].filter((n) => n.startsWith('--'));
    materials.applyMaterial(materials.findMaterial('cork'));
    materials.applyMaterial(materials.findMaterial('moog'));
    const extras = [...document.querySelectorAll('#material-extra')].map((s) => s.textContent);
    const moogAccent = getComputedStyle(root).getPropertyValue('--accent');
    materials.applyMaterial(materials.findMaterial('cork'));
    const cork = { accent: getComputedStyle(root).getPropertyValue('--accent'),
      glow: getComputedStyle(root).getPropertyValue('--arc-glow'), plate: getComputedStyle(group).backgroundImage };
    return { plain, extrasAfterOriginal, names, extras, moogAccent, cork };
  });
  assert.equal(got.plain, 'rgb(16, 39, 92)');
  assert.equal(got.extrasAfterOriginal, 0);
  assert.ok(got.names.includes('--pre-set') && got.names.includes('--bare'), got.names.join(' '));
  assert.ok(!got.names.some((n) => n.startsWith('----')), got.names.join(' '));
  assert.equal(got.extras.length, 1);
  assert.match(got.extras[0], /letter-spacing: 0\.10em; font-weight: 600/);
  assert.equal(got.moogAccent, '#E8D9B0');
  assert.equal(got.cork.accent, '#C08040');
  assert.equal(got.cork.glow, '#C0804088');
  assert.match(got.cork.plate, /\/materials\/cork\.jpg"\)$/);
  await page.context().close();
});

test('every texture picture loads as a 256-pixel tile', async () => {
  const page = await skinsPage();
  const sizes = await page.evaluate(async () => Promise.all(window.skins.materials.MATERIALS
    .filter((m) => /url\(/.test(m.vars['group-bg'] || ''))
    .map((m) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve([m.id, img.naturalWidth, img.naturalHeight]);
      img.onerror = () => resolve([m.id, 0, 0]);
      img.src = window.skins.materials.textureFile(m.id);
    }))));
  assert.equal(sizes.length, 14);
  for (const [id, w, h] of sizes) assert.deepEqual([w, h], [256, 256], id);
  await page.context().close();
});

test('material chips show the plate scaled to cover, its edge light, and original the current plate with an accent band', async () => {
  const page = await skinsPage();
  const chips = await page.evaluate(() => {
    const { materials } = window.skins;
    document.documentElement.style.setProperty('--group-bg', 'rgb(16, 39, 92)');
    document.documentElement.style.setProperty('--accent', '#1e9bff');
    const host = document.getElementById('host');
    const out = {};
    for (const id of ['original', 'glass', 'cork']) {
      const chip = materials.materialChip(materials.findMaterial(id));
      host.append(chip);
      const s = getComputedStyle(chip);
      out[id] = { w: chip.offsetWidth, h: chip.offsetHeight, radius: s.borderRadius, image: s.backgroundImage,
        colour: s.backgroundColor, size: s.backgroundSize, shadow: s.boxShadow };
    }
    return out;
  });
  for (const c of Object.values(chips)) assert.deepEqual([c.w, c.h, c.radius], [30, 22, '4px']);
  assert.match(chips.original.image, /linear-gradient\(rgba\(0, 0, 0, 0\) 74%, rgb\(30, 155, 255\) 74%\)/);
  assert.equal(chips.original.colour, 'rgb(16, 39, 92)');
  assert.equal(chips.original.shadow, 'none');
  assert.match(chips.cork.image, /\/materials\/cork\.jpg/);
  assert.equal(chips.cork.size, 'cover');
  assert.match(chips.cork.shadow, /rgba\(255, 255, 255, 0\.34\) 1px 1px 0px 0px inset, rgba\(0, 0, 0, 0\.55\) -1px -1px 0px 0px inset/);
  assert.match(chips.glass.shadow, /rgba\(255, 255, 255, 0\.6\) 1px 1px 0px 0px inset/);
  await page.context().close();
});
