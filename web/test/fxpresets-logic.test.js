// The effect-preset dialog's model without a document: the effect summary's sixteen rules,
// the shown rows and the folder column.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { effectSummary } from '../src/fxpresets/summary.js';
import {
  prepareEntries, shownRows, makeShownCache, folderColumn, unitCounts, makeCollator, makeSortedCache, usesText, rowTooltip,
  patchWithPreset, chainPreset,
} from '../src/fxpresets/model.js';

const BASE = JSON.parse(readFileSync(new URL('./fixtures/fxpreset-amp-in-a-hall.mvfx', import.meta.url), 'utf8'));
const OFF = Object.fromEntries(Object.entries(BASE.fx).map(([k, v]) => [k, /On$|^drumboxEnabled$/.test(k) ? false : v]));
const fx = (over) => ({ ...OFF, ...over });
const quiet = { on: false, mix: 0, size: 0.5 };

test('one summary line per rule and variant, exactly as written', () => {
  const cases = [
    [{ chorusOn: true, chorusMode: 'junoii', chorusMix: 42.6 }, 'Chorus: junoii, 43 %'],
    [{ flangerOn: true, flangerRate: 0.254, flangerMix: 50 }, 'Flanger: 0.25 Hz, 50 %'],
    [{ phaserOn: true, phaserStages: 8, phaserRate: 1.5 }, 'Phaser: 8 stages, 1.50 Hz'],
    [{ distOn: true, distDrive: 80.4, distMix: 100 }, 'Distortion: drive 80, 100 %'],
    [{ lofiOn: true, lofiBits: 12, lofiRate: 22050 }, 'Lo-Fi: 12 bit, 22.1 kHz'],
    [{ wahOn: true, wahMode: 'manual', wahCutoff: 1234.5 }, 'Wah: manual, 1235 Hz'],
    [{ rotaryOn: true, rotaryMode: 'leslie122', rotarySpeed: 100 }, 'Rotary: Leslie 122, speed 100'],
    [{ rotaryOn: true, rotaryMode: 'cabinet', rotarySpeed: 64 }, 'Rotary: cabinet, speed 64'],
    [{ tremoloOn: true, tremoloRate: 4.25, tremoloDepth: 80 }, 'Tremolo: 4.3 Hz, depth 80'],
    [{ vibratoOn: true, vibratoRate: 6, vibratoDepth: 30.2 }, 'Vibrato: 6.0 Hz, depth 30'],
    [{ eqOn: true, eqLowGain: 3, eqHighGain: -4.6 }, 'EQ: low +3 dB, high -5 dB'],
    [{ eqOn: true, eqLowGain: 0, eqHighGain: -0.2 }, 'EQ: low +0 dB, high +0 dB'],
    [{ delayOn: true, delaySync: false, delayTime: 0.375, delayPattern: false, delayTaps: 1, delayMix: 30 },
      'Delay: 0.38 s, 1 tap(s), 30 %'],
    [{ delayOn: true, delaySync: true, delayPattern: true, delayLeftCount: 3, delayRightCount: 2, delayMix: 25.5 },
      'Delay: synced, 3-2 figure, 26 %'],
    [{ bbdOn: true, bbdTime: 160, bbdStages: 4096, bbdMix: 30 }, 'BBD: 160 ms, 4096 stages, 30 %'],
    [{ reverbOn: true, reverbType: 'plate', reverbTime: 2.25, reverbMix: 25 }, 'Reverb: plate, 2.3 s, 25 %'],
    [{ drumboxEnabled: true, drumboxVolume: 0.8, drumboxDrift: 1, drumboxMidiGm: false }, 'Vovizozer: 80 %, drift 1.00'],
    [{ drumboxEnabled: true, drumboxVolume: 1, drumboxDrift: 0.5, drumboxMidiGm: true }, 'Vovizozer: 100 %, drift 0.50, GM keys'],
    [{ ampOn: true, ampPedal: 'off', ampModel: 'plexi', ampCab: 'greenback', ampDrive: 64 }, 'Rig: plexi / greenback, drive 64'],
    [{ ampOn: true, ampPedal: 'klon', ampModel: 'dumble', ampCab: 'v30', ampDrive: 40.6 }, 'Rig: klon, then dumble / v30, drive 41'],
  ];
  for (const [over, line] of cases) assert.deepEqual(effectSummary(fx(over), quiet), [line], JSON.stringify(over));
  // The particle layer: strictly above 0.001 in single precision, and only when on.
  assert.deepEqual(effectSummary(OFF, { on: true, mix: 0.001, size: 0.5 }), []);
  assert.deepEqual(effectSummary(OFF, { on: true, mix: 0.0011, size: 0.5 }), ['Particle: 0 % mix, size 0.50']);
  assert.deepEqual(effectSummary(OFF, { on: true, mix: 0.456, size: 0.25 }), ['Particle: 46 % mix, size 0.25']);
  assert.deepEqual(effectSummary(OFF, { on: false, mix: 0.9, size: 0.25 }), []);
  // The fixed order, whatever the rack's slot order.
  const all = effectSummary(fx({ ampOn: true, reverbOn: true, chorusOn: true, drumboxEnabled: true }), { on: true, mix: 0.5, size: 0.5 });
  assert.deepEqual(all.map((l) => l.split(':')[0]), ['Chorus', 'Reverb', 'Vovizozer', 'Rig', 'Particle']);
  assert.deepEqual(effectSummary(BASE.fx, BASE.particle), ['Reverb: hall, 6.0 s, 34 %', 'Rig: blackface / combo112, drive 24']);
});

const LIST = prepareEntries([
  { name: 'b Room', folder: 'Reverbs', path: '/f/Reverbs/b.mvfx', owned: false, mood: 'Warm', note: '', uses: ['reverb'] },
  { name: 'Ápple', folder: 'Reverbs/Big', path: '/f/Reverbs/Big/a.mvfx', owned: false, mood: '', note: 'x', uses: ['delay', 'reverb'] },
  { name: 'Echoes', folder: 'Delays', path: '/f/Delays/e.mvfx', owned: false, mood: '', note: 'a warm tail', uses: ['delay'] },
  { name: 'Mine', folder: 'Users', path: '/u/m.mvfx', owned: true, mood: '', note: '', uses: [] },
  { name: 'Pad', folder: 'Users/Pads', path: '/u/Pads/p.mvfx', owned: true, mood: '', note: '', uses: ['chorus'] },
  { name: 'Deep', folder: 'Users/Pads/Dark/Deep', path: '/u/Pads/Dark/Deep/d.mvfx', owned: true, mood: '', note: '', uses: [] },
  { name: 'Reverbs fan', folder: 'Users/Reverbs', path: '/u/Reverbs/r.mvfx', owned: true, mood: '', note: '', uses: ['odd'] },
]);
const coll = makeCollator('en');
const names = (rows) => rows.map((e) => e.name);

test('shown rows: folder keys with their sub-folders, every chosen unit, the search, locale order', () => {
  const sorted = makeSortedCache(coll);
  const show = (view, fav = new Set()) => names(shownRows(sorted(LIST), { folder: '', units: new Set(), search: '', ...view }, fav));
  assert.deepEqual(show({}), ['Ápple', 'b Room', 'Deep', 'Echoes', 'Mine', 'Pad', 'Reverbs fan']);
  assert.deepEqual(show({ folder: 'Reverbs' }), ['Ápple', 'b Room']);
  assert.deepEqual(show({ folder: 'Users/Pads' }), ['Deep', 'Pad']);
  assert.deepEqual(show({ folder: 'Users' }), ['Deep', 'Mine', 'Pad', 'Reverbs fan']);
  assert.deepEqual(show({ folder: 'Users/Pad' }), []);
  assert.deepEqual(show({ units: new Set(['delay', 'reverb']) }), ['Ápple']);
  assert.deepEqual(show({ search: '  WARM ' }), ['b Room', 'Echoes']);
  assert.deepEqual(show({ folder: 'favourites' }, new Set(['/u/m.mvfx', '/gone.mvfx'])), ['Mine']);
  assert.equal(usesText(LIST[1]), 'Delay · Reverb');
  assert.equal(usesText(LIST[6]), 'odd');
  assert.equal(rowTooltip(LIST[0]), 'b Room — Reverbs — Warm');
  assert.deepEqual([...unitCounts(LIST)].filter(([, n]) => n), [['chorus', 1], ['delay', 2], ['reverb', 2]]);
});

test('folder column: counts, the user tree with ancestors and listed folders, carets and collapsing', () => {
  const col = (collapsed = new Set(), fav = new Set(['/u/m.mvfx', '/gone.mvfx'])) => folderColumn(LIST, ['Empty', 'Pads'], fav, collapsed, coll)
    .map((r) => `${'  '.repeat(r.depth)}${r.caret === 'open' ? '▾' : r.caret === 'closed' ? '▸' : ''}${r.label} (${r.count})`);
  assert.deepEqual(col(), ['Favourites (1)', '▾Users (4)', '  Empty (0)', '  ▾Pads (2)', '    ▾Dark (1)', '      Deep (1)',
    '  Reverbs (1)', 'Delays (1)', 'Reverbs (2)', 'Reverbs/Big (1)']);
  assert.deepEqual(col(new Set(['Users/Pads'])), ['Favourites (1)', '▾Users (4)', '  Empty (0)', '  ▸Pads (2)', '  Reverbs (1)',
    'Delays (1)', 'Reverbs (2)', 'Reverbs/Big (1)']);
  assert.deepEqual(col(new Set(['Users'])).slice(0, 3), ['Favourites (1)', '▸Users (4)', 'Delays (1)']);
});

test('the applied patch takes the preset\'s effects whole, and its particle block only when the file has one', () => {
  const patch = { patchName: 'P', fx: { order: ['reverb'], reverbOn: false, drumboxEnabled: true }, particle: { on: true, mix: 0.3 } };
  const withParticle = patchWithPreset(patch, BASE);
  assert.deepEqual(withParticle.fx, BASE.fx);
  assert.deepEqual(withParticle.particle, BASE.particle);
  assert.notEqual(withParticle.fx, BASE.fx);
  const { particle, ...noParticle } = BASE;
  assert.ok(particle);
  const kept = patchWithPreset(patch, noParticle);
  assert.deepEqual(kept.particle, { on: true, mix: 0.3 });
  assert.deepEqual(patch.fx, { order: ['reverb'], reverbOn: false, drumboxEnabled: true });
  const chain = chainPreset(patch);
  assert.deepEqual(Object.keys(chain), ['format', 'version', 'name', 'category', 'mood', 'note', 'fx', 'particle']);
  assert.notEqual(chain.fx, patch.fx);
  assert.equal(chainPreset(null), null);
});

test('the remembered rows: a longer search narrows the last answer, any other change works it out again', () => {
  const sorted = makeSortedCache(coll)(LIST);
  const cached = makeShownCache();
  const fav = new Set(['/u/m.mvfx']);
  const steps = [
    [{ search: 'e' }, 0], [{ search: 'ec' }, 0], [{ search: 'ech' }, 0], [{ search: 'e' }, 0], [{ search: '' }, 0],
    [{ search: 'r', folder: 'Reverbs' }, 0], [{ search: 'ro', folder: 'Reverbs' }, 0], [{ search: 'ro', folder: '' }, 0],
    [{ search: 'm', folder: 'favourites' }, 0], [{ search: 'mi', folder: 'favourites' }, 1],
    [{ search: 'a', units: new Set(['reverb']) }, 1], [{ search: 'ap', units: new Set(['delay', 'reverb']) }, 1],
  ];
  for (const [over, mark] of steps) {
    const view = { folder: '', units: new Set(), search: '', ...over };
    const favs = mark ? new Set() : fav;
    assert.deepEqual(names(cached(sorted, view, favs, mark)), names(shownRows(sorted, view, favs)), JSON.stringify(over));
  }
});
