// Languages on the real page in headless Chromium with the recording fake backend: the
// language the page starts in, the language box and its menu, the choice that reloads,
// and the flags' drawings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage, pageStarted } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

// The browser's list of preferred languages, as the system would hand it over.
const withLanguages = (list) => async (page) => {
  await page.addInitScript((langs) => {
    Object.defineProperty(Navigator.prototype, 'languages', { get: () => langs, configurable: true });
    Object.defineProperty(Navigator.prototype, 'language', { get: () => langs[0], configurable: true });
  }, list);
};

async function started(options = {}) {
  const page = await openPage(env, options);
  await pageStarted(page);
  return page;
}

const shown = (page) => page.evaluate(() => ({
  name: document.querySelector('.lang-btn .lang-name')?.textContent,
  save: document.querySelector('.tb-group-patch .btn:nth-child(2) .btn-label')?.textContent,
  lang: document.documentElement.lang,
  stored: localStorage.getItem('moravox.lang'),
}));

test('the start language: system lists, a stored choice, an unknown stored code', async () => {
  const cases = [
    [{ prepare: withLanguages(['de-AT', 'fr']) }, 'Deutsch', 'Speichern', null],
    [{ locale: 'pt-BR' }, 'Portugu\u00eas', 'Guardar', null],
    [{ locale: 'sv-SE' }, 'English', 'Save', null],
    [{ prepare: withLanguages([]) }, 'English', 'Save', null],
    [{ locale: 'de-DE', backend: { storage: { 'moravox.lang': '"fr"' } } }, 'Fran\u00e7ais', 'Enregistrer', '"fr"'],
    [{ locale: 'de-DE', backend: { storage: { 'moravox.lang': '"xx"' } } }, 'Deutsch', 'Speichern', '"xx"'],
  ];
  for (const [options, name, save, stored] of cases) {
    const page = await started(options);
    assert.deepEqual(await shown(page), { name, save, lang: 'en', stored }, JSON.stringify(options));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('the menu opens and closes by its rules, and its two listeners live only while it is open', async () => {
  const page = await started({
    prepare: async (p) => p.addInitScript(() => {
      // Counts the document's capture listeners of pointerdown and keydown.
      window.__live = new Set();
      const add = Document.prototype.addEventListener;
      const remove = Document.prototype.removeEventListener;
      Document.prototype.addEventListener = function (type, fn, opts) {
        if (opts === true && (type === 'pointerdown' || type === 'keydown')) window.__live.add(`${type}`);
        return add.call(this, type, fn, opts);
      };
      Document.prototype.removeEventListener = function (type, fn, opts) {
        if (opts === true) window.__live.delete(`${type}`);
        return remove.call(this, type, fn, opts);
      };
    }),
  });
  const state = () => page.evaluate(() => ({
    menu: document.querySelectorAll('.lang-box .lang-menu').length,
    open: document.querySelector('.lang-btn').classList.contains('open'),
    live: [...window.__live].sort(),
  }));
  const closed = { menu: 0, open: false, live: [] };
  const opened = { menu: 1, open: true, live: ['keydown', 'pointerdown'] };
  assert.deepEqual(await state(), closed);
  assert.equal(await page.locator('.lang-btn').getAttribute('title'), 'Language');

  await page.locator('.lang-btn').click();
  assert.deepEqual(await state(), opened);
  const items = await page.evaluate(() => [...document.querySelectorAll('.lang-item')].map((b) => ({
    code: b.dataset.code, flag: !!b.querySelector('svg.flag'), native: b.querySelector('.lang-native').textContent,
    english: b.querySelector('.lang-en').textContent, selected: b.classList.contains('selected') })));
  assert.deepEqual(items.map((i) => i.code), ['en', 'fr', 'es', 'de', 'it', 'pt', 'nl', 'pl', 'ru', 'ja', 'zh']);
  assert.deepEqual(items[0], { code: 'en', flag: true, native: 'English', english: '', selected: true });
  assert.deepEqual(items[9], { code: 'ja', flag: true, native: '\u65e5\u672c\u8a9e', english: 'Japanese', selected: false });
  assert.ok(items.every((i) => i.flag && i.native && (i.code === 'en' || i.english)));
  assert.equal(items.filter((i) => i.selected).length, 1);

  // A second click of the button closes it.
  await page.locator('.lang-btn').click();
  assert.deepEqual(await state(), closed);
  // A press outside the box.
  await page.locator('.lang-btn').click();
  await page.mouse.click(10, 500);
  assert.deepEqual(await state(), closed);
  // Escape.
  await page.locator('.lang-btn').click();
  await page.keyboard.press('Escape');
  assert.deepEqual(await state(), closed);
  // A press inside the open menu, on its padding, keeps it open (the left padding halfway
  // down: a theme's rounded corners are no part of the menu).
  await page.locator('.lang-btn').click();
  const menu = await page.locator('.lang-menu').boundingBox();
  await page.locator('.lang-menu').click({ position: { x: 2, y: Math.round(menu.height / 2) } });
  assert.deepEqual(await state(), opened);
  assert.deepEqual(page.errors, []);
});

test('choosing the current language neither stores nor reloads; another stores and reloads', async () => {
  const page = await started({ locale: 'en-GB' });
  await page.evaluate(() => { window.__marker = 1; });
  await page.locator('.lang-btn').click();
  await page.locator('.lang-item[data-code="en"]').click();
  assert.equal(await page.evaluate(() => [window.__marker, localStorage.getItem('moravox.lang')].join()), '1,');
  assert.equal(await page.locator('.lang-menu').count(), 0);

  await page.locator('.lang-btn').click();
  await Promise.all([page.waitForEvent('load'), page.locator('.lang-item[data-code="ru"]').click()]);
  await pageStarted(page);
  assert.deepEqual(await shown(page), { name: '\u0420\u0443\u0441\u0441\u043a\u0438\u0439', save: 'Сохранить',
    lang: 'en', stored: '"ru"' });
  assert.equal(await page.evaluate(() => window.__marker), undefined);
  assert.deepEqual(page.errors, []);
});

// The star of ten points computed another way: the points of a star at angle 0 rotated.
function expectedStar(cx, cy, r) {
  const out = [];
  let x = 0;
  let y = -1;
  const c = Math.cos(Math.PI / 5);
  const s = Math.sin(Math.PI / 5);
  for (let i = 0; i < 10; i++) {
    const k = i % 2 ? 0.4 * r : r;
    out.push(`${(cx + k * x).toFixed(2)},${(cy + k * y).toFixed(2)}`);
    [x, y] = [x * c - y * s, x * s + y * c];
  }
  return out.join(' ');
}

test('the flags: stripes with their overlap, the shapes, the stars', async () => {
  const page = await started();
  const flags = await page.evaluate(async () => {
    const { LANGUAGES } = await import('/src/i18n.js');
    const { buildFlag } = await import('/src/lang/flags.js');
    const out = {};
    for (const l of LANGUAGES) {
      const svg = buildFlag(l);
      out[l.code] = {
        tag: svg.namespaceURI, cls: svg.getAttribute('class'), hidden: svg.getAttribute('aria-hidden'),
        box: [svg.getAttribute('viewBox'), svg.getAttribute('width'), svg.getAttribute('height'),
          svg.getAttribute('preserveAspectRatio')].join(' '),
        shapes: [...svg.children].map((e) => [e.tagName, ...['x', 'y', 'width', 'height', 'fill', 'points', 'cx', 'cy', 'r',
          'stroke', 'stroke-width'].map((a) => e.getAttribute(a)).filter((v) => v !== null)].join(' ')),
      };
    }
    return out;
  });
  for (const f of Object.values(flags)) {
    assert.deepEqual([f.tag, f.cls, f.hidden, f.box], ['http://www.w3.org/2000/svg', 'flag', 'true', '0 0 30 20 21 14 none']);
  }
  assert.deepEqual(flags.es.shapes, ['rect 0 0 30 5.05 #AA151B', 'rect 0 5 30 10.05 #F1BF00', 'rect 0 15 30 5.05 #AA151B']);
  assert.deepEqual(flags.de.shapes.map((s) => s.split(' ').slice(1, 5).map(Number)),
    [[0, 0, 30, 20 / 3 + 0.05], [0, 20 / 3, 30, 20 / 3 + 0.05], [0, 40 / 3, 30, 20 / 3 + 0.05]]);
  assert.deepEqual(flags.pl.shapes, ['rect 0 0 30 10.05 #FFFFFF', 'rect 0 10 30 10.05 #DC143C']);
  assert.deepEqual(flags.fr.shapes, ['rect 0 0 10.05 20 #0055A4', 'rect 10 0 10.05 20 #FFFFFF', 'rect 20 0 10.05 20 #EF4135']);
  assert.deepEqual(flags.it.shapes.map((s) => s.split(' ')[3]), ['10.05', '10.05', '10.05']);
  assert.deepEqual(flags.ja.shapes, ['rect 0 0 30 20 #FFFFFF', 'circle #BC002D 15 10 6']);
  assert.deepEqual(flags.pt.shapes, ['rect 0 0 30 20 #009C3B', 'polygon #FFDF00 2.4,10 15,2 27.6,10 15,18',
    'circle #002776 15 10 4.4']);
  assert.equal(flags.en.shapes.length, 5);
  assert.deepEqual(flags.zh.shapes, ['rect 0 0 30 20 #DE2910',
    ...[[6, 6, 3.6], [11.5, 2.6, 1.1], [13.4, 5, 1.1], [13.4, 8.2, 1.1], [11.5, 10.4, 1.1]]
      .map(([x, y, r]) => `polygon #FFDE00 ${expectedStar(x, y, r)}`)]);
  assert.equal(expectedStar(6, 6, 3.6).split(' ')[0], '6.00,2.40');
  // The box's flag is marked for the button.
  assert.equal(await page.locator('.lang-btn svg.flag.lang-flag').count(), 1);
});
