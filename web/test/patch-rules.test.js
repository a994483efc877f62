// The page's default patch and the rules for a patch the page takes in.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTransport } from '../src/bridge.js';
import { wireApp } from '../src/app-hooks.js';
import { useStorage } from '../src/settings.js';
import {
  pageDefaultPatch, initialPatch, addPerformanceRoutes, applyPluckVibrato, findVibratoLfo, defaultOf,
  readStoredPatch, fillNoiseList,
} from '../src/initial-patch.js';
import * as sync from '../src/patch-sync.js';

const route = (s) => { const [source, rest] = s.split('>'); const [dest, amount] = rest.split(':'); return { source, dest, amount: Number(amount) }; };
const text = (routes) => routes.map((r) => `${r.source}>${r.dest}:${r.amount}`);
const PERF = ['modwheel>lfo1Rate:8', 'pitchbend>pitch:1', 'polyat>cutoff:32', 'mpex>cutoff:32', 'mpey>cutoff:32'];

test('the page default: 25 keys, and where it differs from the initial patch', () => {
  assert.equal(Object.keys(pageDefaultPatch).length, 25);
  for (const absent of ['solo', 'voices', 'mono', 'glide', 'midiChannel', 'mpe', 'bendRange', 'analogOn']) {
    assert.equal(absent in pageDefaultPatch, false, absent);
  }
  assert.deepEqual(text(pageDefaultPatch.mods), ['env2>cutoff:40', ...PERF]);
  assert.deepEqual(pageDefaultPatch.oscs.map((o) => `${o.source}/${o.on}/${o.level}/${o.pan}`),
    ['saw/true/1/0.5', 'sine/true/0.5/0.5', 'sine/false/0/0.5', 'saw/true/0.5/0.34', 'saw/true/0.5/0.66',
      'saw/true/0.5/0.42', 'sine/true/0.5/0.58', 'sine/true/0.5/0.62']);
  assert.equal('wtName' in pageDefaultPatch.oscs[0], false);
  assert.deepEqual(pageDefaultPatch.envs.map((e) => e.sustain), [0.8, 0, 0.5, 0.5, 0.5]);
  assert.equal(Object.keys(pageDefaultPatch.envs[0]).length, 18);
  assert.deepEqual(pageDefaultPatch.lfos[1], { rate: 2, wave: 'Triangle', dest: 'off', amount: 0 });
  assert.deepEqual(pageDefaultPatch.noise.map((n) => n.kind), ['white', 'pink']);
  assert.equal('model' in pageDefaultPatch.afilter, false);
  assert.equal('order' in pageDefaultPatch.fx || 'ampIrPath' in pageDefaultPatch.fx, false);
  // Everywhere else the initial patch's values.
  for (const key of ['globalPitch', 'tuning', 'algorithm', 'modIndex', 'level', 'finalGain', 'dfilter', 'vca', 'particle']) {
    assert.deepEqual(pageDefaultPatch[key], initialPatch[key], key);
  }
  for (const [k, v] of Object.entries(pageDefaultPatch.fx)) assert.deepEqual(v, initialPatch.fx[k], k);
  assert.equal(Object.keys(pageDefaultPatch.fx).length, Object.keys(initialPatch.fx).length - 2);
  assert.deepEqual(Object.keys(pageDefaultPatch.oscs[0]).sort(), Object.keys(initialPatch.oscs[0]).filter((k) => k !== 'wtName').sort());
});

test('performance routes: once each by source and destination, never past the limit', () => {
  const cases = [
    [['env2>cutoff:40'], ['env2>cutoff:40', ...PERF]],
    [['modwheel>lfo1Rate:20'], ['modwheel>lfo1Rate:20', ...PERF.slice(1)]],
    [Array.from({ length: 32 }, (_, i) => `env1>d${i}:1`), Array.from({ length: 32 }, (_, i) => `env1>d${i}:1`)],
    [Array.from({ length: 31 }, (_, i) => `env1>d${i}:1`), [...Array.from({ length: 31 }, (_, i) => `env1>d${i}:1`), PERF[0]]],
  ];
  for (const [given, wanted] of cases) assert.deepEqual(text(addPerformanceRoutes(given.map(route))), wanted);
  assert.deepEqual(text(addPerformanceRoutes(undefined)), PERF);
  assert.equal(addPerformanceRoutes(Array(40).fill({ source: 'a', dest: 'b', amount: 0 })).length, 32);
  const mine = [{ source: 'env1', dest: 'pitch', amount: 1 }];
  addPerformanceRoutes(mine)[0].amount = 5;
  assert.equal(mine[0].amount, 1, 'routes are copied');
});

const INITIAL_ROUTES = ['env2>cutoff:40', ...PERF];
function guitar({ level = 0.5, on = true, excite = 'guitar', mods = INITIAL_ROUTES, lfoDests = ['cutoff', 'off', 'off', 'off', 'off'] } = {}) {
  const oscs = structuredClone(initialPatch.oscs);
  Object.assign(oscs[6], { on, level, ksExcite: excite });
  return { oscs, mods: mods.map(route), lfos: lfoDests.map((dest) => ({ rate: 4, wave: 'Sine', dest, amount: dest === 'pitch' ? 0.2 : 0, phase: 0 })) };
}

test('the plucked-guitar vibrato rule', () => {
  const p = guitar();
  const out = applyPluckVibrato(p);
  assert.deepEqual(text(out.mods), ['env2>cutoff:40', ...PERF.slice(1), 'lfo2>pitch:0.12', 'modwheel>lfo2Depth:1']);
  assert.deepEqual(out.lfos[1], { rate: 5.4, wave: 'Sine', dest: 'off', amount: 0, delay: 0.18, fadeIn: 0.6, phase: 0 });
  assert.deepEqual(out.lfos[0], p.lfos[0]);
  assert.notEqual(out, p);
  assert.deepEqual(p.lfos[1].rate, 4, 'the patch given is not changed');
  for (const unchanged of [guitar({ excite: 'metal' }), guitar({ level: 0.001 }), guitar({ on: false })]) {
    assert.equal(applyPluckVibrato(unchanged), unchanged);
  }
  const lfo3 = applyPluckVibrato(guitar({ lfoDests: ['cutoff', 'off', 'pitch', 'off', 'off'] }));
  assert.equal(findVibratoLfo(guitar({ lfoDests: ['cutoff', 'off', 'pitch', 'off', 'off'] })), 2);
  assert.deepEqual(text(lfo3.mods), ['env2>cutoff:40', ...PERF.slice(1), 'modwheel>lfo3Depth:1']);
  assert.deepEqual(lfo3.lfos.map((l) => l.rate), [4, 4, 4, 4, 4]);
  const wheelPitch = applyPluckVibrato(guitar({ mods: ['modwheel>pitch:2', 'modwheel>cutoff:3', 'env1>pitch:1'] }));
  assert.deepEqual(text(wheelPitch.mods), ['modwheel>pitch:2', 'env1>pitch:1']);
  // A route from lfo2 makes lfo3 the free one; "+" counts as the same LFO.
  const used = applyPluckVibrato(guitar({ mods: ['lfo2+>cutoff:1'] }));
  assert.deepEqual(text(used.mods), ['lfo2+>cutoff:1', 'lfo3>pitch:0.12', 'modwheel>lfo3Depth:1']);
  // 31 routes without the wheel: the LFO route fits, the wheel route is dropped again.
  const full = applyPluckVibrato(guitar({ mods: Array.from({ length: 31 }, (_, i) => `env1>d${i}:1`) }));
  assert.equal(full.mods.length, 32);
  assert.deepEqual(text(full.mods.slice(-1)), ['lfo2>pitch:0.12']);
  // No LFO list at all: only the filtered routes.
  const none = applyPluckVibrato({ ...guitar(), lfos: [] });
  assert.deepEqual(text(none.mods), ['env2>cutoff:40', ...PERF.slice(1)]);
});

test('reset values: fixed names, then the page default oscillators, envelopes and effects', () => {
  const cases = [['env3Sustain', 0.5], ['dFilterCutoff', 128], ['aFilterKeytrack', 100], ['osc4Pan', 0.34],
    ['osc12Pan', 0.5], ['osc2Octave', 1], ['env2Decay', 0.15], ['env9Attack', 0.01], ['fxReverbMix', 25],
    ['osc1Source', undefined], ['oscXLevel', undefined], ['osc1level', undefined], ['lfo1Rate', undefined],
    ['fxReverbType', undefined], [42, undefined]];
  for (const [name, want] of cases) assert.equal(defaultOf(name), want, String(name));
});

test('stored patches: the old level scale, not an object, the plugin host; the noise list filled', () => {
  const read = (v) => (name) => (name === 'patch' ? v : null);
  for (const [level, want] of [[1, 64], [0.5, 32], [100, 100], [2, 128], [0.0078125, 1]]) {
    assert.equal(readStoredPatch(read({ level }), false).level, want, String(level));
  }
  for (const bad of [null, 5, 'text', [1, 2]]) assert.equal(readStoredPatch(read(bad), false), null);
  assert.equal(readStoredPatch(read({ level: 1 }), true), null);
  const p = fillNoiseList({ noise: [{ on: true, kind: 'pink', level: 0.3 }] });
  assert.equal(p.noise.length, 2);
  assert.deepEqual(p.noise[0], { on: true, kind: 'pink', level: 0.3, initialLevel: 128, envLevel: 0, envSource: 'self',
    velocity: 0, polyat: 0, invert: false, env: { ...pageDefaultPatch.envs[0] } });
});

// ---- the start ---------------------------------------------------------------------

let calls;
let replies;
let store;

function storage(initial) {
  const map = new Map(Object.entries(initial));
  return { map, getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, v) };
}

beforeEach(() => {
  calls = [];
  replies = {};
  setTransport({
    invoke(name, args) {
      calls.push([name, args]);
      const r = replies[name];
      if (r instanceof Error) return Promise.reject(r.message);
      return Promise.resolve(typeof r === 'function' ? r(args) : structuredClone(r ?? null));
    },
    listen: async () => () => {}, shell: async () => null,
  });
  wireApp({ paintPatchBar() {}, rebuildPanel() {} });
  sync.resetPatchSyncForTests();
});
afterEach(() => useStorage(null));

async function start(stored, more = {}) {
  store = storage(stored);
  useStorage(store);
  Object.assign(replies, { get_params: structuredClone(initialPatch), set_all: (a) => a.params }, more);
  return sync.startPatch();
}

test('start: a stored patch before the migration gets the routes once; later starts keep the user\'s', async () => {
  const patch = await start({ 'moravox.patch': JSON.stringify({ level: 1, mods: [route('env2>cutoff:40')] }) });
  assert.deepEqual(calls.map(([n]) => n), ['get_params', 'set_all']);
  assert.equal(patch.level, 64);
  assert.deepEqual(text(patch.mods), INITIAL_ROUTES);
  assert.equal(store.map.get('moravox.perfRoutesVersion'), '2');
  assert.equal(sync.getCurrentPatch(), patch);
  assert.equal(sync.isPatchEdited(), false);
  calls = [];
  const again = await start({ 'moravox.patch': JSON.stringify({ mods: [route('env2>cutoff:40')] }), 'moravox.perfRoutesVersion': '2' });
  assert.deepEqual(text(again.mods), ['env2>cutoff:40']);
});

test('start without a stored patch sends nothing and marks the migration done; failures keep the merge', async () => {
  const patch = await start({});
  assert.deepEqual(calls.map(([n]) => n), ['get_params']);
  assert.equal(store.map.get('moravox.perfRoutesVersion'), '2');
  assert.deepEqual(patch.oscs, initialPatch.oscs, 'the backend patch over the page default');
  calls = [];
  const merged = await start({ 'moravox.patch': '{"level":100}' }, { get_params: new Error('no'), set_all: new Error('audio is not running') });
  assert.equal(merged.level, 100);
  assert.deepEqual(merged.oscs.map((o) => o.on), pageDefaultPatch.oscs.map((o) => o.on), 'the page default stays the base');
  assert.equal(merged.mods.some((m) => m.dest === 'lfo2Depth'), true, 'the vibrato rule ran on the page default guitar');
  const stored = await start({ 'moravox.patch': '[1,2]' });
  assert.equal(calls.filter(([n]) => n === 'set_all').length, 1, 'an array is no stored patch');
  assert.equal(stored.level, 64);
});

test('start: the cabinet file from the patch or the store, loaded only for the user cabinet', async () => {
  const fx = (ampCab, ampIrPath) => ({ ...initialPatch.fx, ampCab, ampIrPath });
  const cases = [
    [fx('user', '/a.wav'), {}, '/a.wav', '/a.wav'],
    [fx('user', ''), { 'moravox.ampIrPath': '"/b.wav"' }, '/b.wav', '/b.wav'],
    [fx('v30', '/a.wav'), {}, null, '/a.wav'],
    [fx('user', ''), {}, null, undefined],
  ];
  for (const [given, stored, loaded, kept] of cases) {
    calls = [];
    await start(stored, { get_params: { ...initialPatch, fx: given } });
    assert.deepEqual(calls.find(([n]) => n === 'load_amp_ir')?.[1] ?? null, loaded ? { path: loaded } : null);
    assert.equal(store.map.get('moravox.ampIrPath'), kept === undefined ? undefined : JSON.stringify(kept));
  }
});

test('wavetable names are filled in from the list when an oscillator has none', async () => {
  const oscs = structuredClone(initialPatch.oscs);
  oscs[0].source = 'wt:12';
  oscs[1].source = 'wt:3';
  oscs[1].wtName = 'Kept';
  oscs[2].source = 'wt:99';
  const patch = { oscs };
  replies.list_wavetables = [{ origin: 'Hydra', folder: 'A', name: 'g', entries: [{ index: 12, name: 'Glass', note: '' }] },
    { origin: 'PPG', folder: 'B', name: 'h', entries: [{ index: 3, name: 'Other', note: '' }] }];
  assert.equal(await sync.fillWavetableNames(patch), true);
  assert.deepEqual(oscs.slice(0, 3).map((o) => o.wtName), ['Glass', 'Kept', '']);
  calls = [];
  assert.equal(await sync.fillWavetableNames({ oscs: initialPatch.oscs }), false);
  assert.deepEqual(calls, [], 'no wavetable oscillator, no call');
  replies.list_wavetables = new Error('no catalogue');
  assert.equal(await sync.fillWavetableNames({ oscs: [{ source: 'wt:1' }] }), false);
});
