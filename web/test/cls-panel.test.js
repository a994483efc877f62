// The classical composer panel: its settings rules, texts and playhead in node, and the
// panel on the real page in headless Chromium with the recording fake backend and the
// page's clock under the test's control.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from './support/browser.js';
import { fakeBackendScript } from './support/fake-backend.js';
import { loadClsSettings, defaultClsSettings, clampSeed, DEFAULT_SOUND_SET } from '../src/panels/cls-settings.js';
import { keyLines, movementLine, chordLine } from '../src/panels/cls-notation.js';
import { makePlayhead, pitchRange, timeWindow, canvasSize } from '../src/panels/cls-score.js';
import { recordTranslate, strayTexts } from './support/record-translate.js';

// ---- rules without a page

test('stored settings: older versions widen, rebuild and reset as the loading rules say', () => {
  const d = defaultClsSettings();
  for (const junk of [null, 7, 'text', [1, 2]]) assert.deepEqual(loadClsSettings(junk), d);

  // Six-entry lists and no solo: ten entries, and style, ensemble, sound set, levels and mutes reset.
  const old = loadClsSettings({ style: 0, ensemble: 1, seed: 77, soundSet: 'Mine.sf3', volume: 40,
    mix: [1, 2, 3, 4, 5, 6], mute: [true, false, true, false, true, false], pan: [0.1, 0.2],
    patches: ['a', 'b', 'c', 'd', 'e', 'f'] });
  assert.equal(old.style, d.style);
  assert.equal(old.ensemble, d.ensemble);
  assert.equal(old.soundSet, DEFAULT_SOUND_SET);
  assert.deepEqual(old.mix, d.mix);
  assert.deepEqual(old.mute, d.mute);
  assert.deepEqual(old.solo, d.solo);
  assert.deepEqual(old.pan, [0.1, 0.2, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5]);
  assert.deepEqual(old.patches, ['a', '', 'b', 'c', '', 'd', 'e', 'f', '', '']);
  assert.deepEqual([old.seed, old.volume, old.reverbOn], [77, 40, true]);

  // With a solo list the six-entry lists are widened and kept.
  const six = loadClsSettings({ solo: [true], mix: [1, 2, 3, 4, 5, 6], mute: [true, false, true, false, true, false],
    reverbOn: false, soundSet: 'VSCO-2 orchestra', style: 1 });
  assert.deepEqual(six.mix, [1, 1, 2, 3, 100, 4, 5, 6, 80, 100]);
  assert.deepEqual(six.mute, [true, true, false, true, false, false, true, false, false, false]);
  assert.deepEqual(six.solo, [true, false, false, false, false, false, false, false, false, false]);
  assert.deepEqual([six.reverbOn, six.soundSet, six.style], [false, DEFAULT_SOUND_SET, 1]);
  assert.equal(loadClsSettings({ solo: [], soundSet: 'The Default Orchestra' }).soundSet, DEFAULT_SOUND_SET);
  assert.equal(loadClsSettings({ solo: [], soundSet: '' }).soundSet, '');
  // Values of the wrong kind never reach the backend.
  const odd = loadClsSettings({ solo: [], seed: 'x', mix: ['loud', null, 90], on: 'yes', patches: [3], style: 1.7,
    ensemble: -2 });
  assert.deepEqual([odd.seed, odd.mix.slice(0, 3), odd.on, odd.patches[0], odd.style, odd.ensemble],
    [2024, [55, 130, 90], false, '', 1, 0]);
});

test('the seed field floors, limits and gives 0 for a non-number', () => {
  for (const [typed, seed] of [['5e9', 4294967295], ['text', 0], ['', 0], ['-3', 0], ['12.9', 12],
    ['4294967295', 4294967295], [' 42 ', 42], ['Infinity', 4294967295]]) {
    assert.equal(clampSeed(typed), seed, typed);
  }
});

test('now-playing texts: keys in both notations, movements I to X, the chord line', () => {
  const keys = [
    [0, false, 'C major', 'DO majeur'], [1, false, 'Db major', 'RÉb majeur'], [1, true, 'C# minor', 'DO# mineur'],
    [3, true, 'Eb minor', 'MIb mineur'], [6, false, 'F# major', 'FA# majeur'], [8, false, 'Ab major', 'LAb majeur'],
    [8, true, 'G# minor', 'SOL# mineur'], [10, true, 'Bb minor', 'SIb mineur'], [11, false, 'B major', 'SI majeur'],
    [14, false, 'D major', 'RÉ majeur'], [-1, true, 'B minor', 'SI mineur'],
  ];
  for (const [tonic, minor, us, fr] of keys) {
    const st = { tonic, minor, localTonic: tonic, localMinor: minor };
    assert.deepEqual(keyLines(st, true), [us, fr], `${tonic} ${minor}`);
  }
  // The local key follows the arrow only while playing.
  const st = { tonic: 9, minor: true, localTonic: 0, localMinor: false };
  assert.deepEqual(keyLines(st, true), ['A minor  → C major', 'LA mineur  → DO majeur']);
  assert.deepEqual(keyLines(st, false), ['A minor', 'LA mineur']);

  const numerals = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX', 'X', 'I'];
  numerals.forEach((n, m) => assert.equal(movementLine({ movement: m, kind: 'Menuetto' }, false), `${n}. Menuetto`));
  assert.equal(movementLine({ movement: 2, kind: 'Elegy', section: 4 }, true), 'III. Elegy · Development');
  assert.equal(movementLine({ movement: 0, kind: 'Epic', section: 99 }, true), 'I. Epic');
  assert.equal(chordLine({ chord: 'V7', bar: 3, bars: 45, bpm: 127.3 }, true), 'V7 · bar 3/45 · 127 BPM');
  assert.equal(chordLine({ chord: '', bar: 1, bars: 8, bpm: 60 }, true), '— · bar 1/8 · 60 BPM');
  assert.equal(chordLine({ chord: 'I', bar: 1, bars: 8, bpm: 90.6 }, false), '91 BPM');
});

test('the playhead: extrapolated for at most 250 ms, never backwards, reset by a tick well behind', () => {
  const p = makePlayhead();
  p.update(0, true, 0);
  p.update(100, true, 100);          // 1 tick per ms
  assert.equal(p.position(100), 100);
  assert.equal(p.position(200), 200);
  assert.equal(p.position(350), 350);
  assert.equal(p.position(1000), 350, 'at most 250 ms ahead');
  p.update(300, true, 400);          // behind what was shown, not more than 1 behind the last tick
  assert.equal(p.position(400), 350, 'never backwards');
  // measured 200 ticks / 300 ms; smoothed 0.6 x 1 + 0.4 x 0.667 = 0.8667 ticks per ms
  assert.ok(Math.abs(p.position(500) - (300 + 100 * 0.8666667)) < 1e-3);
  p.update(299.5, true, 520);        // within one tick: no reset
  assert.ok(p.position(520) > 380);
  p.update(10, true, 600);           // more than 1 behind: starts again there
  assert.equal(p.position(600), 10);
  p.update(20, false, 700);          // paused: no extrapolation
  assert.equal(p.position(900), 20);

  // The window and the rows.
  assert.deepEqual(timeWindow(1920, 0), { start: 0, end: 15360, span: 15360 });
  assert.deepEqual(timeWindow(1920, 20000), { start: 7712, end: 23072, span: 15360 });
  assert.deepEqual(pitchRange([{ pitch: 60 }, { pitch: 64 }]), { lo: 44, hi: 80 });
  assert.deepEqual(pitchRange([{ pitch: 2 }, { pitch: 125 }]), { lo: 0, hi: 127 });
  assert.deepEqual(canvasSize(600, 130, 3), { W: 1200, H: 260, dpr: 2 });
  assert.deepEqual(canvasSize(5000, 2000, 0.5), { W: 4096, H: 1024, dpr: 1 });
  const big = canvasSize(3000, 2000, 2);
  assert.ok(big.W * big.H <= 8000000 && big.W <= 4096 && big.H <= 1024);
});

// ---- the panel on the page

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const idle = (more = {}) => ({ seed: 2024, style: 3, ensemble: 2, tonic: 2, minor: true, localTonic: 2,
  localMinor: true, kind: 'Epic', movement: 0, section: 0, chord: '', bar: 1, bars: 40, bpm: 92, tick: 0,
  playing: false, level: -99, levels: [], loadDone: 0, loadTotal: 0, ready: 1, ...more });

const SCORE = {
  notes: [
    { t: 0, dur: 1920, inst: 0, pitch: 72, vel: 1 },       // strings
    { t: 0, dur: 3840, inst: 9, pitch: 60, vel: 0.5 },     // brass
    { t: 1920, dur: 1920, inst: 20, pitch: 48, vel: 0.8 }, // piano
  ],
  barTicks: 1920, totalTicks: 7680, bars: 4, beats: 4,
  groups: [0, 0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 3, 3, 5, 6, 6, 7, 8, 5, 9, 4, 8, 5],
};

// The real page with the page's clock installed before any script runs, and paused once it has started; replies as in the
// fake backend, the stored composer settings as JSON text.
async function panelPage({ replies = {}, stored, lang, record = false } = {}) {
  const context = await env.browser.newContext({ viewport: { width: 1400, height: 1000 } });
  const page = await context.newPage();
  if (record) await recordTranslate(page);
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(String(err)));
  const storage = { 'moravox.bottomLayout2': JSON.stringify([['cls']]) };
  if (stored !== undefined) storage['moravox.clsMusic'] = JSON.stringify(stored);
  if (lang !== undefined) storage['moravox.lang'] = JSON.stringify(lang);
  await page.addInitScript(fakeBackendScript({ storage, replies: {
    cls_set: null, cls_play: null, cls_seek: null, cls_stop: null, soundfont_list: [],
    meters: { osc: [], cls: idle() }, cls_score: SCORE, ...replies } }));
  await page.clock.install({ time: 1000000 });
  await page.goto(env.server.url + '/');
  await page.waitForFunction(() => window.__subscriptions?.().includes('midi-action')
    && document.querySelector('[data-group-key=cls] .cls-strip'));
  // From here on the page's time moves only when the test moves it.
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  page.calls = async (...names) => (await page.evaluate(() => window.__log.filter((e) => e.kind === 'invoke')
    .map((e) => [e.name, e.args]))).filter(([n]) => names.includes(n));
  page.clear = () => page.evaluate(() => { window.__log.length = 0; });
  return page;
}

const stripKey = (page, i, cls) => page.locator(`[data-group-key=cls] .cls-strip >> nth=${i}`).locator(cls);

test('panel: each build sends cls_set and cls_play once, with older stored settings brought up to date', async () => {
  const page = await panelPage({ stored: { seed: 99, style: 0, ensemble: 1, soundSet: 'vsco.sf3',
    mix: [1, 2, 3, 4, 5, 6], mute: [true, true, true, true, true, true] } });
  const sent = await page.calls('cls_set', 'cls_play');
  assert.equal(sent.filter(([n]) => n === 'cls_set').length, 1);
  assert.deepEqual(sent.filter(([n]) => n === 'cls_play'), [['cls_play', { play: false }]]);
  const s = sent.find(([n]) => n === 'cls_set')[1].settings;
  const d = defaultClsSettings();
  assert.deepEqual([s.seed, s.style, s.ensemble, s.soundSet, s.mix, s.mute, s.solo.length, s.pan.length, s.patches.length],
    [99, d.style, d.ensemble, d.soundSet, d.mix, d.mute, 10, 10, 10]);
  assert.equal(await page.locator('[data-group-key=cls] .cls-strip').count(), 10);
  assert.deepEqual(await page.locator('[data-group-key=cls] .cls-strip-name').allTextContents(),
    ['Strings', 'Basses', 'Winds', 'Brass', 'Piano', 'Perc.', 'Harp', 'Choir', 'Mallets', 'Cymb.']);
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.fold:clsmusic')), 'false');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('panel: the seed field, saving after 40 quiet ms, a new seed asks for its score first', async () => {
  const page = await panelPage();
  // The status reports the piece of the settings last sent, as the backend's idle status does.
  await page.evaluate(() => {
    const first = window.__replies.meters.cls;
    window.__replies.meters = () => {
      const last = window.__log.filter((e) => e.name === 'cls_set').at(-1);
      if (last) window.__clsSeed = last.args.settings.seed;
      return { osc: [], cls: { ...first, seed: window.__clsSeed ?? 2024 } };
    };
  });
  await page.clock.runFor(200);   // the first meter replies ask for the score shown
  await page.clear();
  const seed = page.locator('[data-group-key=cls] .cls-seed');
  for (const [typed, value] of [['5e9', 4294967295], ['text', 0], ['31', 31]]) {
    await seed.fill(typed);
    await seed.dispatchEvent('change');
    assert.equal(await seed.inputValue(), String(value));
    await page.clock.runFor(41);
    const sets = await page.calls('cls_set');
    assert.equal(sets.at(-1)[1].settings.seed, value, typed);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('moravox.clsMusic')).seed), value);
  }
  // (Until the first send the status still reports seed 2024, whose score its replies ask for.)
  const order = (await page.calls('cls_set', 'cls_score')).map(([n, a]) => [n, n === 'cls_score' ? a : a.settings.seed])
    .filter(([n, a]) => n === 'cls_set' || a.seed !== 2024);
  assert.deepEqual(order.slice(0, 2), [['cls_score', { seed: 4294967295, style: 3, ensemble: 2, movement: 0 }],
    ['cls_set', 4294967295]]);

  // Fifty fader moves within 40 ms: one cls_set and no score request.
  await page.clock.runFor(500);
  await page.clear();
  await page.evaluate(() => {
    const slot = document.querySelectorAll('[data-group-key=cls] .cls-strip .fader-slot')[2];
    for (let i = 0; i < 50; ++i) slot.dispatchEvent(new WheelEvent('wheel', { deltaY: i % 2 ? 1 : -1, cancelable: true }));
  });
  await page.clock.runFor(39);
  assert.deepEqual(await page.calls('cls_set'), []);
  await page.clock.runFor(2);
  const sets = await page.calls('cls_set', 'cls_score');
  assert.deepEqual(sets.map(([n]) => n), ['cls_set']);
  assert.equal(sets[0][1].settings.mix.length, 10);
  await page.context().close();
});

test('panel: soloing two sections marks the other eight muted; the Default key clears them', async () => {
  const page = await panelPage();
  const muted = () => page.evaluate(() => [...document.querySelectorAll('[data-group-key=cls] .cls-strip')]
    .map((s) => s.classList.contains('muted')));
  await stripKey(page, 1, '.cls-solo').click();
  await stripKey(page, 4, '.cls-solo').click();
  assert.deepEqual(await muted(), [true, false, true, true, false, true, true, true, true, true]);
  await stripKey(page, 1, '.cls-solo').click();
  await stripKey(page, 4, '.cls-solo').click();
  assert.deepEqual(await muted(), Array(10).fill(false));
  await stripKey(page, 7, '.cls-mute').click();
  await stripKey(page, 0, '.cls-solo').click();
  assert.equal((await muted()).filter(Boolean).length, 9);
  await page.locator('[data-group-key=cls] .cls-default').click();
  assert.deepEqual(await muted(), Array(10).fill(false));
  await page.clock.runFor(41);
  const s = (await page.calls('cls_set')).at(-1)[1].settings;
  assert.deepEqual([s.mute.some(Boolean), s.solo.some(Boolean), s.mix, s.pan], [false, false, defaultClsSettings().mix,
    Array(10).fill(0.5)]);
  await page.context().close();
});

test('panel: play while the orchestra loads waits, then starts by itself when ready', async () => {
  const page = await panelPage({ stored: { solo: [], soundSet: 'Timbres of Heaven.sf3' },
    replies: { meters: { osc: [], cls: idle({ loadDone: 3, loadTotal: 92, ready: 0 }) } } });
  await page.clock.runFor(130);
  await page.clear();
  const play = page.locator('[data-group-key=cls] .cls-play');
  await play.click();
  assert.equal(await play.textContent(), '…');
  assert.equal(await page.locator('.footer .muted').textContent(),
    'The orchestra is still loading: the music starts as soon as it is ready.');
  await page.clock.runFor(300);
  assert.deepEqual(await page.calls('cls_play'), []);
  await page.evaluate(() => { window.__replies.meters = { osc: [], cls: { ...window.__replies.meters.cls, ready: 1, loadTotal: 0 } }; });
  await page.clock.runFor(130);
  assert.deepEqual(await page.calls('cls_play'), [['cls_play', { play: true }]]);
  assert.equal(await play.textContent(), '❚❚');
  await page.clock.runFor(41);
  assert.equal((await page.calls('cls_set')).at(-1)[1].settings.on, true, 'starting switches the composer on');
  // Pressing again pauses.
  await play.click();
  assert.deepEqual((await page.calls('cls_play')).at(-1), ['cls_play', { play: false }]);
  assert.equal(await play.textContent(), '▶');
  await page.context().close();
});

test('panel: the now-playing lines and the seed taken over from a playing piece', async () => {
  const page = await panelPage({ stored: { solo: [], autoMinutes: 5 },
    replies: { meters: { osc: [], cls: idle({ playing: true, seed: 777, tonic: 9, minor: true, localTonic: 0,
      localMinor: false, movement: 1, kind: 'Adventure', section: 2, chord: 'III', bar: 4, bars: 40, bpm: 96.4 }) } } });
  await page.clock.runFor(70);
  const lines = await page.locator('[data-group-key=cls] .cls-now > div').allTextContents();
  assert.deepEqual(lines, ['A minor  → C major', 'LA mineur  → DO majeur', 'II. Adventure · Theme 2',
    'III · bar 4/40 · 96 BPM']);
  assert.equal(await page.locator('[data-group-key=cls] .cls-now').evaluate((e) => e.className), 'cls-now playing tick');
  assert.equal(await page.locator('[data-group-key=cls] .cls-seed').inputValue(), '777');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('moravox.clsMusic')).seed), 777);
  assert.equal((await page.calls('cls_set')).at(-1)[1].settings.seed, 777, 'sent at once');
  await page.context().close();
});

test('panel: the score in the section colours with the playhead; the composing and empty states', async () => {
  const page = await panelPage({ replies: { cls_score: { delayMs: 5000, value: SCORE },
    meters: { osc: [], cls: idle({ tick: 960 }) } } });
  const msg = page.locator('[data-group-key=cls] .cls-score-msg');
  await page.clock.runFor(70);
  assert.equal(await msg.textContent(), 'Composing the score…');
  assert.deepEqual((await page.calls('cls_score')).map(([, a]) => a), [{ seed: 2024, style: 3, ensemble: 2, movement: 0 }]);
  await page.clock.runFor(5000);
  assert.equal(await msg.isHidden(), true);
  // The colours found on the canvas: background, strings, brass (half velocity), piano, playhead.
  const found = await page.evaluate(() => {
    const c = document.querySelector('[data-group-key=cls] .cls-score-canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const seen = new Set();
    for (let i = 0; i < d.length; i += 4) seen.add(`${d[i]},${d[i + 1]},${d[i + 2]}`);
    // The playhead column: 960 ticks of the 8-bar window.
    const x = Math.round((960 / 15360) * c.width);
    const col = [];
    for (let y = 0; y < c.height; y += 7) col.push(c.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3).join(','));
    return { seen: [...seen], col };
  });
  assert.ok(found.seen.includes('5,7,13'), 'background');
  assert.ok(found.seen.includes('111,168,255'), 'strings at full velocity');
  assert.ok(found.col.every((p) => p === '255,255,255'), 'a white playhead line');
  const near = (rgb, [r, g, b], tol) => found.seen.some((s) => {
    const [x, y, z] = s.split(',').map(Number);
    return Math.abs(x - r) <= tol && Math.abs(y - g) <= tol && Math.abs(z - b) <= tol;
  });
  // The piano note starts at 1920, after the playhead: drawn faint (0.26) over the background.
  const faint = (c, bg) => Math.round(bg + (c - bg) * 0.26);
  assert.ok(near('piano', [faint(0xe8, 5), faint(0xe6, 7), faint(0xdf, 13)], 2), 'a later note drawn faint');
  const half = (c, bg) => Math.round(bg + (c - bg) * 0.89);
  assert.ok(near('brass', [half(0xff, 5), half(0xb3, 7), half(0x40, 13)], 2), 'brass at 0.78 + 0.22 x 0.5');

  // An empty movement.
  await page.evaluate(() => { window.__replies.cls_score = { ...window.__replies.cls_score.value, notes: [] };
    window.__replies.meters = { osc: [], cls: { ...window.__replies.meters.cls, movement: 1 } }; });
  await page.clock.runFor(200);
  assert.equal(await msg.textContent(), 'No notes in this movement.');
  await page.context().close();
});

test('panel: the MIDI tile prepares the file, drags it, looks busy meanwhile and shows errors', async () => {
  const page = await panelPage({ replies: { midi_prepare: { delayMs: 300, value: '/tmp/Moravox MIDI/x.mid' },
    midi_drag: null } });
  const tile = page.locator('[data-group-key=cls] .midi-tile');
  await tile.locator('select').selectOption('2');
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.midiLen.cls')), '2');
  await page.clear();
  await tile.locator('.midi-drag').dispatchEvent('pointerdown', { button: 0 });
  assert.equal(await tile.evaluate((e) => e.classList.contains('busy')), true);
  await tile.locator('.midi-drag').dispatchEvent('pointerdown', { button: 0 });   // served already: ignored
  await page.clock.runFor(310);
  assert.deepEqual(await page.calls('midi_prepare', 'midi_drag'), [['midi_prepare', { kind: 'cls', length: 2 }],
    ['midi_drag', { path: '/tmp/Moravox MIDI/x.mid' }]]);
  assert.equal(await tile.evaluate((e) => e.classList.contains('busy')), false);
  await page.evaluate(() => { window.__replies.midi_prepare = { error: 'cannot write the export folder' }; });
  await tile.locator('.midi-drag').dispatchEvent('pointerdown', { button: 0 });
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'cannot write the export folder');
  await page.context().close();
});

test('panel: the patch picker lists, filters, applies on click and restores on cancel', async () => {
  const patches = Array.from({ length: 450 }, (_, i) => ({ name: `Pad ${String(i).padStart(3, '0')}`, category: 'Pad',
    bank: 'Factory', path: `/data/patches/factory/Pad ${i}.moravox` }));
  patches.push({ name: '<b>Cello</b>', category: 'Strings', bank: 'User', path: '/data/patches/user/Cello.moravox' });
  const page = await panelPage({ replies: { list_morpatches: patches } });
  const key = stripKey(page, 0, '.cls-patch');
  assert.equal(await key.textContent(), 'Browse');
  await key.click();
  const dlg = page.locator('.modal.patch-picker');
  assert.equal(await dlg.locator('.modal-title').textContent(), 'Sound for Strings');
  await page.waitForFunction(() => document.querySelectorAll('.picker-row').length > 1);
  assert.equal(await dlg.locator('.picker-row').count(), 401);
  assert.equal(await dlg.locator('.picker-more').textContent(), '51 more — type to narrow the list');
  await dlg.locator('.picker-search').fill('strings');
  assert.deepEqual(await dlg.locator('.picker-name').allTextContents(), ['Built-in', '<b>Cello</b>']);
  await dlg.locator('.picker-row >> nth=1').click();
  assert.equal(await key.textContent(), 'Cello');
  await page.clock.runFor(41);
  assert.equal((await page.calls('cls_set')).at(-1)[1].settings.patches[0], '/data/patches/user/Cello.moravox');
  await dlg.getByText('Cancel').click();
  assert.equal(await key.textContent(), 'Browse');
  await page.clock.runFor(41);
  assert.equal((await page.calls('cls_set')).at(-1)[1].settings.patches[0], '');
  // OK keeps the choice.
  await key.click();
  await page.waitForFunction(() => document.querySelectorAll('.picker-row').length > 1);
  await page.locator('.picker-search').fill('pad 007');
  await page.locator('.picker-row >> nth=1').click();
  await page.locator('.modal.patch-picker').getByText('OK').click();
  assert.equal(await key.textContent(), 'Pad 7');
  assert.equal(await page.locator('.modal-overlay').count(), 0);
  await page.context().close();
});

test('panel in German: choices, tips and the picker title translated once, from keys only, names from files kept as they are', async () => {
  const stored = { ...defaultClsSettings(), autoMinutes: 2 };
  stored.patches = stored.patches.map((p, i) => (i === 0 ? '/data/patches/user/Pad {name}.moravox' : p));
  const page = await panelPage({ lang: 'de', stored, record: true, replies: { list_morpatches: [] } });
  const texts = await page.evaluate(() => {
    const panel = document.querySelector('[data-group-key=cls]');
    const selects = [...panel.querySelectorAll('select')];
    const optionsOf = (value) => [...selects.find((s) => [...s.options].some((o) => o.value === value)).options]
      .map((o) => o.textContent);
    const strip = (i) => panel.querySelectorAll('.cls-strip')[i];
    return {
      every: [...selects.find((s) => [...s.options].some((o) => o.value === '60')).options].slice(0, 2).map((o) => o.textContent),
      ratios: optionsOf('0.5'),
      stripHelp: [...strip(1).querySelectorAll('[data-help]')].map((e) => e.getAttribute('data-help')),
      patchHelp: strip(0).querySelector('.cls-patch').getAttribute('data-help'),
      midi: [...panel.querySelectorAll('.midi-length-select option')].map((o) => o.textContent),
    };
  });
  assert.deepEqual(texts.every, ['Nie', '2 Min.']);
  assert.deepEqual(texts.ratios, ['½×', '1×', '2×']);
  assert.ok(texts.stripHelp.includes('Kontrabässe: 130 %'), texts.stripHelp.join(' | '));
  assert.ok(texts.stripHelp.includes('Kontrabässe: sein Platz auf der Bühne — Doppelklick zentriert'));
  assert.equal(texts.patchHelp, 'Violinen, Bratschen, Celli: Pad {name} — klicke, um einen anderen Klang zu wählen');
  assert.deepEqual(texts.midi, ['1 Satz', '2 Sätze', '3 Sätze']);
  await stripKey(page, 1, '.cls-patch').click();
  assert.equal(await page.locator('.modal.patch-picker .modal-title').textContent(), 'Klang für Bässe');
  // Every text handed to translate is a key of the source: none arrives translated already.
  assert.deepEqual(await strayTexts(page), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
