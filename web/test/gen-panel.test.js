// The ambient generator panel: its settings rules and texts in node, and the panel on the
// real page in headless Chromium with the recording fake backend and a paused page clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from './support/browser.js';
import { fakeBackendScript } from './support/fake-backend.js';
import { loadGenSettings, defaultGenSettings, genKeyLines, meterFromDb, GEN_DEFAULT_MIX } from '../src/panels/gen-settings.js';
import { meterLitCount } from '../src/controls.js';
import { recordTranslate, strayTexts } from './support/record-translate.js';

test('stored generator settings: lists rebuilt with eleven entries over the defaults', () => {
  const d = defaultGenSettings();
  for (const junk of [null, 3, 'x', []]) assert.deepEqual(loadGenSettings(junk), d);
  const s = loadGenSettings({ mix: [7, 8, 9], mute: [true], norev: [false, true], patches: ['/p/a.moravox'],
    seed: 99, light: true, revMs: 5210, unknown: 1 });
  assert.deepEqual(s.mix, [7, 8, 9, ...GEN_DEFAULT_MIX.slice(3)]);
  assert.deepEqual(s.mute, [true, ...Array(10).fill(false)]);
  assert.deepEqual(s.norev, [false, true, ...Array(9).fill(false)]);
  assert.deepEqual(s.patches, ['/p/a.moravox', ...Array(10).fill('')]);
  assert.deepEqual([s.seed, s.light, s.sea, s.revMs, 'unknown' in s], [99, true, true, 5000, false]);
  assert.deepEqual(loadGenSettings({ mix: Array(14).fill(5), seed: -4 }).mix, Array(11).fill(5));
});

test('the key display in both notations, an unknown mode without a name, and meters from dB', () => {
  const table = [
    [60, 0, 'C dorian', 'DO dorien'], [61, 1, 'C# aeolian', 'DO# éolien'], [62, 2, 'D lydian', 'RÉ lydien'],
    [63, 3, 'D# mixolydian', 'RÉ# mixolydien'], [64, 4, 'E minor pentatonic', 'MI pentatonique mineure'],
    [53, 5, 'F major pentatonic', 'FA pentatonique majeure'], [54, 6, 'F# phrygian', 'FA# phrygien'],
    [55, 7, 'G ionian', 'SOL ionien'], [56, 8, 'G# harmonic minor', 'SOL# mineur harmonique'],
    [57, 9, 'A lydian dominant', 'LA lydien dominant'], [58, 10, 'A# hirajoshi', 'LA# hirajoshi'],
    [59, 11, 'B whole tone', 'SI par tons'], [48, 12, 'C in sen', 'DO in sen'],
    [50, 13, 'D double harmonic', 'RÉ double harmonique'], [62, 14, 'D', 'RÉ'], [62, undefined, 'D', 'RÉ'],
  ];
  for (const [root, mode, us, fr] of table) {
    assert.deepEqual(genKeyLines({ root, mode, bpm: 71.6 }), [us, fr, '72 BPM'], `${root} ${mode}`);
  }
  assert.equal(meterFromDb(-41), 0);
  assert.equal(meterFromDb(undefined), 0);
  assert.equal(meterFromDb(12), 1);
  assert.ok(Math.abs(meterFromDb(-8) - 0.1) < 1e-12);
  assert.equal(meterLitCount(meterFromDb(-41)), 0, 'an empty meter');
  assert.equal(meterLitCount(meterFromDb(12)), 16, 'a full meter');
});

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const status = (more = {}) => ({ seed: 12345, root: 62, mode: 3, bpm: 71.6, playing: false, beat: 0,
  levels: Array(9).fill(-99), ...more });

async function panelPage({ replies = {}, stored, lang, record = false } = {}) {
  const context = await env.browser.newContext({ viewport: { width: 1400, height: 1000 } });
  const page = await context.newPage();
  if (record) await recordTranslate(page);
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(String(err)));
  const storage = { 'moravox.bottomLayout2': JSON.stringify([['gen']]) };
  if (stored !== undefined) storage['moravox.genMusic'] = JSON.stringify(stored);
  if (lang !== undefined) storage['moravox.lang'] = JSON.stringify(lang);
  await page.addInitScript(fakeBackendScript({ storage, replies: {
    gen_set: null, gen_play: null, gen_audition: null, meters: { osc: [], gen: status() }, ...replies } }));
  await page.clock.install({ time: 1000000 });
  await page.goto(env.server.url + '/');
  await page.waitForFunction(() => window.__subscriptions?.().includes('midi-action')
    && document.querySelector('[data-group-key=gen] .gen-strip'));
  // From here on the page's time moves only when the test moves it.
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  page.calls = async (...names) => (await page.evaluate(() => window.__log.filter((e) => e.kind === 'invoke')
    .map((e) => [e.name, e.args]))).filter(([n]) => names.includes(n));
  page.clear = () => page.evaluate(() => { window.__log.length = 0; });
  return page;
}

const strip = (page, i) => page.locator(`[data-group-key=gen] .gen-strip >> nth=${i}`);

test('generator panel: built from stored settings, sends them once; Reset mix restores, saves and rebuilds', async () => {
  const page = await panelPage({ stored: { mix: [200, 210, 220], mute: [false, false, true], norev: [true],
    revMs: 9000, light: true, sea: false, seed: 5, mood: 80 } });
  const sent = await page.calls('gen_set', 'gen_play');
  assert.deepEqual(sent.map(([n]) => n).sort(), ['gen_play', 'gen_set']);
  assert.deepEqual(sent.find(([n]) => n === 'gen_play')[1], { play: false });
  const s = sent.find(([n]) => n === 'gen_set')[1].settings;
  assert.deepEqual(s.mix, [200, 210, 220, ...GEN_DEFAULT_MIX.slice(3)]);
  assert.equal(await page.locator('[data-group-key=gen] .gen-strip').count(), 11);
  assert.equal(await page.locator('[data-group-key=gen] .gen-patch').count(), 7);
  assert.equal(await page.locator('[data-group-key=gen] .gen-strip .vu').count(), 9);
  assert.deepEqual(await page.locator('[data-group-key=gen] .gen-send').evaluateAll((ks) => ks.map((k) => k.hidden ? '-' : k.textContent)),
    ['∅', '≋', '≋', '≋', '≋', '≋', '≋', '≋', '≋', '-', '-']);
  assert.equal(await strip(page, 2).evaluate((e) => e.classList.contains('muted')), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.fold:genmusic')), 'false');

  await page.clear();
  await page.locator('[data-group-key=gen] .gen-reset').click();
  const after = await page.calls('gen_set', 'gen_play');
  assert.ok(after.length >= 3, 'saved, then sent again with the play flag by the new build');
  const d = defaultGenSettings();
  for (const [, a] of after.filter(([n]) => n === 'gen_set')) {
    assert.deepEqual([a.settings.mix, a.settings.mute, a.settings.norev, a.settings.revMs, a.settings.light, a.settings.sea],
      [d.mix, d.mute, d.norev, d.revMs, d.light, d.sea]);
    assert.deepEqual([a.settings.seed, a.settings.mood], [5, 80], 'the rest is kept');
  }
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('moravox.genMusic'))).mix, d.mix);
  assert.equal(await strip(page, 2).evaluate((e) => e.classList.contains('muted')), false, 'the panel rebuilt');
  assert.equal(await page.locator('[data-group-key=gen] .gen-send >> nth=0').textContent(), '≋');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('generator panel: auditions after the reverb length and the faders settle, and on unmute or send on', async () => {
  const page = await panelPage();
  await page.clear();
  // Several moves of the reverb length: one audition of layer 10, 450 ms after the last.
  const knob = page.locator('[data-group-key=gen] .gen-revms .knob');
  await knob.focus();
  for (let i = 0; i < 4; ++i) {
    await page.keyboard.press('ArrowUp');
    await page.clock.runFor(100);
  }
  assert.equal(await page.locator('[data-group-key=gen] .gen-revms .ctl-value').textContent(), '7.0 s');
  await page.clock.runFor(349);
  assert.deepEqual(await page.calls('gen_audition'), []);
  await page.clock.runFor(2);
  assert.deepEqual(await page.calls('gen_audition'), [['gen_audition', { layer: 10 }]]);
  assert.equal((await page.calls('gen_set')).at(-1)[1].settings.revMs, 7000);

  // A fader: its layer's audition 250 ms after its last move.
  await page.clear();
  await page.evaluate(() => {
    const slot = document.querySelectorAll('[data-group-key=gen] .gen-strip .fader-slot')[4];
    for (let i = 0; i < 5; ++i) slot.dispatchEvent(new WheelEvent('wheel', { deltaY: -1, cancelable: true }));
  });
  await page.clock.runFor(100);
  await page.evaluate(() => document.querySelectorAll('[data-group-key=gen] .gen-strip .fader-slot')[4]
    .dispatchEvent(new WheelEvent('wheel', { deltaY: -1, cancelable: true })));
  await page.clock.runFor(249);
  assert.deepEqual(await page.calls('gen_audition'), []);
  await page.clock.runFor(2);
  assert.deepEqual(await page.calls('gen_audition'), [['gen_audition', { layer: 4 }]]);
  const mix = (await page.calls('gen_set')).at(-1)[1].settings.mix;
  assert.ok(mix[4] > 10 && mix[4] % 10 === 0, `a multiple of 10: ${mix[4]}`);

  // Muting bass sends none; unmuting it sends layer 2 at once; the send back on likewise.
  await page.clear();
  await strip(page, 2).locator('.gen-mute').click();
  assert.deepEqual(await page.calls('gen_audition'), []);
  await strip(page, 2).locator('.gen-mute').click();
  assert.deepEqual(await page.calls('gen_audition'), [['gen_audition', { layer: 2 }]]);
  await page.clear();
  await strip(page, 6).locator('.gen-send').click();
  assert.equal(await strip(page, 6).locator('.gen-send').textContent(), '∅');
  assert.deepEqual(await page.calls('gen_audition'), []);
  await strip(page, 6).locator('.gen-send').click();
  assert.deepEqual(await page.calls('gen_audition'), [['gen_audition', { layer: 6 }]]);
  await page.clock.runFor(41);
  assert.deepEqual((await page.calls('gen_set')).map(([, a]) => a.settings.norev[6]), [false]);
  await page.context().close();
});

test('generator panel: the key display, meters from dB and the seed taken over while auto-advance plays', async () => {
  const page = await panelPage({ stored: { autoMinutes: 5 }, replies: { meters: { osc: [], gen: status({
    playing: true, beat: 6, seed: 4242, root: 57, mode: 8, bpm: 54.4, levels: [-41, 12, -30, -99] }) } } });
  await page.clock.runFor(70);
  assert.deepEqual(await page.locator('[data-group-key=gen] .gen-key > div').allTextContents(),
    ['A harmonic minor', 'LA mineur harmonique', '54 BPM']);
  assert.equal(await page.locator('[data-group-key=gen] .gen-key').evaluate((e) => e.className), 'gen-key playing tick');
  const lit = await page.evaluate(() => [...document.querySelectorAll('[data-group-key=gen] .gen-strip')].slice(0, 4)
    .map((s) => s.querySelectorAll('.vu-seg.lit').length));
  assert.deepEqual(lit, [0, 16, 3, 0]);
  assert.equal(await page.locator('[data-group-key=gen] .gen-seed').inputValue(), '4242');
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('moravox.genMusic'))).seed, 4242);
  assert.equal((await page.calls('gen_set')).at(-1)[1].settings.seed, 4242, 'sent at once');
  await page.context().close();
});

test('generator panel: play switches the generator on; the seed field; the MIDI tile in minutes', async () => {
  const page = await panelPage({ replies: { midi_prepare: '/tmp/Moravox MIDI/g.mid', midi_drag: null } });
  await page.clear();
  const play = page.locator('[data-group-key=gen] .gen-play');
  await play.click();
  assert.equal(await play.textContent(), '❚❚');
  assert.deepEqual(await page.calls('gen_play'), [['gen_play', { play: true }]]);
  await page.clock.runFor(41);
  assert.equal((await page.calls('gen_set')).at(-1)[1].settings.on, true);
  const seed = page.locator('[data-group-key=gen] .gen-seed');
  await seed.fill('5e9');
  await seed.dispatchEvent('change');
  assert.equal(await seed.inputValue(), '4294967295');
  await seed.fill('none');
  await seed.dispatchEvent('change');
  assert.equal(await seed.inputValue(), '0');

  const tile = page.locator('[data-group-key=gen] .midi-tile');
  assert.deepEqual(await tile.locator('option').allTextContents(), ['1 min', '3 min', '5 min', '10 min']);
  assert.equal(await tile.locator('select').inputValue(), '3');
  await tile.locator('select').selectOption('10');
  await page.clear();
  await tile.locator('.midi-drag').dispatchEvent('pointerdown', { button: 0 });
  await page.waitForFunction(() => window.__log.some((e) => e.name === 'midi_drag'));
  assert.deepEqual(await page.calls('midi_prepare', 'midi_drag'), [['midi_prepare', { kind: 'gen', length: 10 }],
    ['midi_drag', { path: '/tmp/Moravox MIDI/g.mid' }]]);
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.midiLen.gen')), '10');
  await page.context().close();
});

test('generator panel in French: choices and tips translated once, from keys only, names from files kept as they are', async () => {
  const stored = { ...defaultGenSettings(), autoMinutes: 1 };
  stored.patches = stored.patches.map((p, i) => (i === 0 ? '/data/patches/user/Pad {n}.moravox' : p));
  const page = await panelPage({ lang: 'fr', stored, record: true, replies: { list_morpatches: [] } });
  const texts = await page.evaluate(() => {
    const panel = document.querySelector('[data-group-key=gen]');
    const selects = [...panel.querySelectorAll('select')];
    const optionsOf = (value) => [...selects.find((s) => [...s.options].some((o) => o.value === value)).options]
      .map((o) => o.textContent);
    const strip = (i) => panel.querySelectorAll('.gen-strip')[i];
    return {
      every: optionsOf('60').slice(0, 2),
      ratios: optionsOf('0.25'),
      midi: [...panel.querySelectorAll('.midi-length-select option')].map((o) => o.textContent),
      faderHelp: [...strip(1).querySelectorAll('[data-help]')].map((e) => e.getAttribute('data-help')),
      patchHelp: strip(0).querySelector('.gen-patch').getAttribute('data-help'),
      names: [...panel.querySelectorAll('.gen-strip-name')].slice(0, 3).map((e) => e.textContent),
    };
  });
  assert.deepEqual(texts.every, ['Jamais', '1 min']);
  assert.deepEqual(texts.ratios, ['¼×', '½×', '1×', '2×', '4×']);
  assert.deepEqual(texts.midi, ['1 min', '3 min', '5 min', '10 min']);
  assert.ok(texts.faderHelp.includes('Voix : 120 % de l’équilibre propre du générateur'), texts.faderHelp.join(' | '));
  assert.equal(texts.patchHelp, 'Pads : Pad {n} — cliquez pour choisir un autre son');
  assert.deepEqual(texts.names, ['Pads', 'Voix', 'Basses']);
  assert.deepEqual(await strayTexts(page), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
