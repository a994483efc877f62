import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTransport } from '../src/bridge.js';
import { attachStatusLine } from '../src/status-line.js';
import { wireApp } from '../src/app-hooks.js';
import { useStorage } from '../src/settings.js';
import { makeCoalescer } from '../src/values.js';
import * as sync from '../src/patch-sync.js';
import { backendWholeSet, backendChangeValue } from './support/backend-answers.js';

let calls;
let replies;
let shown;
let rebuilt;

function storage(initial = {}) {
  const map = new Map(Object.entries(initial));
  return { map, blocked: false,
    getItem(k) { return map.has(k) ? map.get(k) : null; },
    setItem(k, v) { if (this.blocked) throw new Error('QuotaExceededError'); map.set(k, v); } };
}

// A reply that the test answers by hand, to put answers out of order.
function held() {
  const waiting = [];
  const fn = () => new Promise((ok, no) => waiting.push({ ok, no }));
  fn.answer = (i, value) => waiting[i].ok(value);
  return fn;
}

const settle = () => new Promise((r) => setImmediate(r));

beforeEach(() => {
  calls = [];
  replies = {};
  rebuilt = 0;
  setTransport({
    invoke(name, args) {
      calls.push([name, args]);
      const r = replies[name];
      return typeof r === 'function' ? r(args) : Promise.resolve(structuredClone(r ?? null));
    },
    listen: async () => () => {}, shell: async () => null,
  });
  shown = [];
  const line = { classList: { add() {}, remove() {} } };
  Object.defineProperty(line, 'textContent', { set(v) { shown.push(v); }, get() { return shown.at(-1) ?? ''; } });
  attachStatusLine(line);
  wireApp({ paintPatchBar() {}, rebuildPanel() { rebuilt++; } });
  sync.resetPatchSyncForTests();
  useStorage(storage());
});

afterEach(() => {
  mock.timers.reset();
  useStorage(null);
});

test('sendParam skips local names, applies the change list, and reports a refusal with the name', async () => {
  sync.setCurrentPatch({ oscs: [{ ratio: 1 }, { ratio: 1 }], level: 64 });
  await sync.sendParam('local:genTempo', 120);
  assert.deepEqual(calls, []);
  replies.set_param = async () => [{ path: '/oscs/1/ratio', value: 2.5 }];
  await sync.sendParam('osc2Ratio', 2.5);
  assert.deepEqual(calls[0], ['set_param', { name: 'osc2Ratio', value: 2.5 }]);
  assert.equal(sync.getCurrentPatch().oscs[1].ratio, 2.5);
  replies.set_param = () => Promise.reject('unknown parameter: wobble');
  await sync.sendParam('wobble', 1);
  assert.equal(shown.at(-1), 'wobble: unknown parameter: wobble');
  replies.set_text_param = () => Promise.reject('unknown tuning: x');
  await sync.sendTextParam('tuning', 'x');
  assert.equal(shown.at(-1), 'tuning: unknown tuning: x');
  assert.equal(sync.getCurrentPatch().level, 64, 'a failure leaves the copy');
});

test('answers out of order: the newer request wins, a whole set replays newer change lists', async () => {
  // A set_param answer that arrives after a newer set_text_param answer changes nothing.
  sync.setCurrentPatch({ level: 64, tuning: 'equal' });
  replies.set_param = held();
  replies.set_text_param = held();
  const late = sync.sendParam('level', 10);
  const text = sync.sendTextParam('tuning', 'just');
  replies.set_text_param.answer(0, { level: 64, tuning: 'just' });
  await text;
  replies.set_param.answer(0, [{ path: '/level', value: 10 }]);
  await late;
  assert.deepEqual(sync.getCurrentPatch(), { level: 64, tuning: 'just' });

  // Two answers for the same path out of order leave the newer request's value.
  replies.set_param = held();
  const a = sync.sendParam('level', 1);
  const b = sync.sendParam('level', 2);
  replies.set_param.answer(1, [{ path: '/level', value: 2 }]);
  await b;
  replies.set_param.answer(0, [{ path: '/level', value: 1 }]);
  await a;
  assert.equal(sync.getCurrentPatch().level, 2);

  // A whole set answered after a newer change list gets that change written over it.
  replies.set_param = held();
  replies.set_text_param = held();
  const whole = sync.sendTextParam('dFilterKind', 'lpLdr24');
  const cut = sync.sendParam('dFilterCutoff', 50);
  replies.set_param.answer(0, [{ path: '/dfilter/cutoff', value: 50 }]);
  await cut;
  replies.set_text_param.answer(0, { level: 2, dfilter: { kind: 'lpLdr24', cutoff: 128 } });
  await whole;
  assert.deepEqual(sync.getCurrentPatch().dfilter, { kind: 'lpLdr24', cutoff: 50 });
  // A refused whole set (older than the last one taken) is dropped.
  replies.set_text_param = held();
  const old = sync.sendTextParam('tuning', 'rast');
  const newer = sync.sendTextParam('tuning', 'meantone');
  replies.set_text_param.answer(1, { tuning: 'meantone' });
  await newer;
  replies.set_text_param.answer(0, { tuning: 'rast' });
  await old;
  assert.deepEqual(sync.getCurrentPatch(), { tuning: 'meantone' });
});

test('"midi-changes": a change list with its own number, pointer escapes, and the empty path as the whole copy', () => {
  sync.setCurrentPatch({ fx: { 'a/b': 1, 'c~d': 2 }, oscs: [{ level: 0 }] });
  sync.applyChangeList([{ path: '/fx/a~1b', value: 5 }, { path: '/fx/c~0d', value: 6 }, { path: '/oscs/0/level', value: 0.5 },
    { path: '/missing/deeper', value: 1 }, { value: 3 }]);
  assert.deepEqual(sync.getCurrentPatch(), { fx: { 'a/b': 5, 'c~d': 6 }, oscs: [{ level: 0.5 }] });
  sync.applyChangeList([{ path: '', value: { level: 7 } }]);
  assert.deepEqual(sync.getCurrentPatch(), { level: 7 });
  sync.applyChangeList([{ path: '', value: 3 }]);
  assert.deepEqual(sync.getCurrentPatch(), { level: 7 }, 'a root that is not a patch changes nothing');
});

test('dragging: one send per 40 ms with the latest value, release flushes, sends go out in order', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  sync.setCurrentPatch({ level: 64, pan: 0.5 });
  const sender = makeCoalescer(40, sync.sendParam);
  sender.push('level', 10);
  sender.push('level', 11);
  mock.timers.tick(39);
  assert.equal(calls.length, 0);
  sender.push('level', 12);
  mock.timers.tick(1);
  sender.push('level', 13);
  sender.push('level', 14);
  mock.timers.tick(20);
  sender.flushNow();
  sender.flushNow();
  sync.sendParam('pan', 0.25);
  assert.deepEqual(calls.map(([, a]) => `${a.name}=${a.value}`), ['level=12', 'level=14', 'pan=0.25']);
});

test('the local save: 1,500 ms from the first edit, then 400 ms; a refused write says so', async () => {
  mock.timers.enable({ apis: ['setTimeout', 'Date'] });
  const store = storage();
  useStorage(store);
  sync.setCurrentPatch({ level: 1 });
  sync.resetHistory({ level: 1 });
  sync.schedulePatchSave();
  mock.timers.tick(1000);
  sync.getCurrentPatch().level = 2;
  sync.schedulePatchSave(); // does not restart the timer
  mock.timers.tick(500);
  mock.timers.tick(399);
  assert.equal(store.map.has('moravox.patch'), false);
  mock.timers.tick(1);
  assert.equal(store.map.get('moravox.patch'), '{"level":2}');
  store.blocked = true;
  const msg = 'Could not save the patch: the local store is full or blocked';
  for (const expected of [1, 2]) {
    sync.schedulePatchSave();
    mock.timers.tick(1500);
    mock.timers.tick(400);
    assert.equal(shown.filter((s) => s === msg).length, expected);
  }
  // Hiding the page writes at once and cancels the waiting write.
  store.blocked = false;
  sync.getCurrentPatch().level = 3;
  sync.schedulePatchSave();
  mock.timers.tick(1600);
  sync.writePatchNow();
  assert.equal(store.map.get('moravox.patch'), '{"level":3}');
  sync.getCurrentPatch().level = 4;
  mock.timers.tick(400);
  assert.equal(store.map.get('moravox.patch'), '{"level":3}');
});

test('history: edits within 450 ms are one entry, a change back is none, 120 entries at most', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  const undo = { disabled: false };
  const redo = { disabled: false };
  sync.attachHistoryButtons(undo, redo);
  sync.setCurrentPatch({ level: 1 });
  sync.resetHistory({ level: 1 });
  assert.deepEqual([undo.disabled, redo.disabled, sync.isPatchEdited()], [true, true, false]);
  const edit = (level, wait) => { sync.getCurrentPatch().level = level; sync.queueHistory(); mock.timers.tick(wait); };
  edit(2, 200);
  assert.equal(sync.isPatchEdited(), true, 'a pending step counts as edited');
  edit(3, 450);
  assert.deepEqual([undo.disabled, redo.disabled], [false, true]);
  edit(3, 450);
  replies.set_all = async (a) => a.params;
  await sync.historyStep(-1);
  assert.deepEqual(calls.at(-1), ['set_all', { params: { level: 1 } }], 'one entry for 2 and 3, none for 3 again');
  assert.equal(sync.getCurrentPatch().level, 1);
  assert.equal(sync.isPatchEdited(), false);
  assert.deepEqual([undo.disabled, redo.disabled], [true, false]);
  const before = calls.length;
  await sync.historyStep(-1);
  assert.equal(calls.length, before, 'undo at index 0 does nothing');
  await sync.historyStep(1);
  assert.equal(sync.getCurrentPatch().level, 3);
  await sync.historyStep(1);
  assert.equal(calls.length, before + 1, 'redo at the last entry does nothing');

  // 125 more entries: the oldest drop, 120 remain; undo 119 times reaches the oldest kept.
  for (let i = 0; i < 125; i++) edit(100 + i, 450);
  let steps = 0;
  for (;;) {
    const n = calls.length;
    await sync.historyStep(-1);
    if (calls.length === n) break;
    steps++;
  }
  assert.equal(steps, 119);
  assert.equal(sync.getCurrentPatch().level, 105);
});

test('one drag is one step however slowly the backend answers or the page sees its moves', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  replies.set_all = async (a) => a.params;
  replies.set_param = held();
  const page = new EventTarget();
  sync.holdHistoryWhilePointerDown(page);
  sync.setCurrentPatch({ level: 1 });
  sync.resetHistory({ level: 1 });
  const levels = async () => {
    const seen = [];
    for (const d of [-1, 1]) { await sync.historyStep(d); seen.push(sync.getCurrentPatch().level); }
    return seen;
  };

  // Answers a second apart: the first moves are answered while the last are still out.
  page.dispatchEvent(new Event('pointerdown'));
  const sent = [2, 3, 4].map((v) => sync.sendParam('level', v));
  replies.set_param.answer(0, [{ path: '/level', value: 2 }]);
  await settle();
  page.dispatchEvent(new Event('pointerup'));
  mock.timers.tick(1000);
  assert.equal(sync.historyPosition().length, 1, 'no step while answers are out');
  replies.set_param.answer(1, [{ path: '/level', value: 3 }]);
  replies.set_param.answer(2, [{ path: '/level', value: 4 }]);
  await Promise.all(sent);
  mock.timers.tick(450);
  assert.equal(sync.historyPosition().length, 2);
  assert.deepEqual(await levels(), [1, 4]);

  // A drag held still for a second between its moves waits for the release.
  replies.set_param = async ({ value }) => [{ path: '/level', value }];
  page.dispatchEvent(new Event('pointerdown'));
  await sync.sendParam('level', 5);
  mock.timers.tick(1000);
  await sync.sendParam('level', 6);
  mock.timers.tick(1000);
  assert.deepEqual(sync.historyPosition(), { length: 2, index: 1, pending: true });
  page.dispatchEvent(new Event('pointerup'));
  mock.timers.tick(450);
  assert.deepEqual(sync.historyPosition(), { length: 3, index: 2, pending: false });
  await sync.historyStep(-1);
  assert.equal(sync.getCurrentPatch().level, 4, 'the drag from 4 to 6 is one step');
});

test('undo while a step is pending takes that step first, then goes back over it', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  replies.set_all = async (a) => a.params;
  sync.setCurrentPatch({ level: 1 });
  sync.resetHistory({ level: 1 });
  sync.getCurrentPatch().level = 9;
  sync.queueHistory();
  await sync.historyStep(-1);
  assert.deepEqual(calls.at(-1), ['set_all', { params: { level: 1 } }]);
  assert.equal(rebuilt, 1, 'the panels are rebuilt from the reply');
  await sync.historyStep(1);
  assert.equal(sync.getCurrentPatch().level, 9);
  replies.set_all = () => Promise.reject('audio is not running');
  await sync.historyStep(-1);
  assert.equal(shown.at(-1), 'audio is not running');
  assert.equal(sync.getCurrentPatch().level, 9, 'a failed step leaves the copy');
});

test('A/B: the patch as loaded, then back to the edits; an edit ends the comparison', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  replies.set_all = async (a) => a.params;
  sync.setCurrentPatch({ level: 1 });
  sync.resetHistory({ level: 1 });
  await sync.toggleCompare();
  assert.equal(calls.length, 0, 'nothing to compare while clean');
  sync.getCurrentPatch().level = 5;
  sync.queueHistory();
  mock.timers.tick(450);
  await sync.toggleCompare();
  assert.deepEqual(calls.at(-1), ['set_all', { params: { level: 1 } }]);
  assert.deepEqual([sync.isComparing(), shown.at(-1), sync.getCurrentPatch().level], [true, 'Playing the original', 1]);
  await sync.toggleCompare();
  assert.deepEqual(calls.at(-1), ['set_all', { params: { level: 5 } }]);
  assert.deepEqual([sync.isComparing(), shown.at(-1), sync.getCurrentPatch().level], [false, 'Back to your edits', 5]);
  await sync.toggleCompare();
  assert.equal(sync.isComparing(), true);
  sync.schedulePatchSave();
  assert.equal(sync.isComparing(), false, 'an edit that schedules the save ends it');
  mock.timers.tick(450);
  sync.markPatchClean();
  assert.equal(sync.isPatchEdited(), false);
});

// A small seeded generator, so a mutation can be repeated.
function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const mutable = () => ({
  oscs: [{ on: true, tune: 99, pan: 1, level: 1 }, { on: false, tune: 0, pan: 0.5, level: 0.5 }],
  dfilter: { kind: 'lpStn12', cutoff: 128, reso: 0, envAmt: 0 },
  afilter: { on: true, cutoff: 100, reso: 10 },
  envs: [{ attack: 0.0005, decay: 0.1, sustain: 1, release: 0.2 }],
  lfos: [{ rate: 40 }],
  fx: { reverbMix: 25, reverbSize: 64, delayOn: true, delayTime: 2, chorusOn: false, chorusRate: 1, distOn: true, distDrive: 0 },
  particle: { on: true, mix: 0, pitch: 1 },
});

test('Mutate: seeded, within every bound, the count in its message; the switched-off oscillator stays', async () => {
  const first = sync.mutateParams(mutable(), seeded(7));
  assert.deepEqual(sync.mutateParams(mutable(), seeded(7)), first, 'the same seed nudges the same way');
  for (let seed = 1; seed <= 200; seed++) {
    const { patch: p, count } = sync.mutateParams(mutable(), seeded(seed));
    assert.ok(count >= 5, 'cutoff, reverb, delay, distortion and particles always move');
    const o = p.oscs[0];
    assert.ok(o.tune >= -100 && o.tune <= 100 && Math.abs(o.tune * 10 - Math.round(o.tune * 10)) < 1e-9);
    assert.ok([0.9, 1].some((v) => Math.abs(o.pan - v) < 1e-9), `pan ${o.pan}`);
    assert.ok(o.level >= 0.02 && o.level <= 1);
    assert.deepEqual(p.oscs[1], mutable().oscs[1]);
    assert.ok(Number.isInteger(p.dfilter.cutoff) && p.dfilter.cutoff >= 123 && p.dfilter.cutoff <= 128);
    assert.ok(p.afilter.cutoff >= 16 && p.afilter.cutoff <= 105);
    assert.ok(p.envs[0].attack >= 0.0005 && p.envs[0].sustain <= 1 && p.envs[0].sustain >= 0.95);
    assert.ok(p.lfos[0].rate <= 40 && p.lfos[0].rate >= 40 * 0.92);
    assert.ok(p.fx.delayTime <= 2 && p.fx.distDrive >= 0 && p.fx.chorusRate === 1);
    assert.ok(p.particle.pitch <= 1 && p.particle.pitch >= 0.95 && p.particle.mix >= 0);
  }
  // The cutoff's floor and cap by filter kind; every oscillator off still nudges the cutoff.
  for (const [kind, cutoff, check] of [['hpMs20', 128, (c) => c <= 92], ['lpLdr24', 0, (c) => c >= 16],
    ['bp3Ler', 0, (c) => c >= 0 && c <= 5]]) {
    const { patch: p, count } = sync.mutateParams({ oscs: [{ on: false }], dfilter: { kind, cutoff } }, seeded(3));
    assert.ok(check(p.dfilter.cutoff), `${kind}: ${p.dfilter.cutoff}`);
    assert.equal(count >= 1, true);
  }
  replies.set_all = async (a) => a.params;
  sync.setCurrentPatch(mutable());
  sync.resetHistory(mutable());
  await sync.mutatePatch(seeded(7));
  assert.equal(calls.at(-1)[0], 'set_all');
  assert.deepEqual(calls.at(-1)[1].params, first.patch);
  assert.deepEqual(sync.getCurrentPatch(), first.patch);
  assert.equal(shown.at(-1), `Mutated: ${first.count} parameters nudged`);
  assert.equal(rebuilt, 1);
  const n = calls.length;
  sync.setCurrentPatch({});
  await sync.mutatePatch(seeded(7));
  assert.equal(calls.length, n, 'nothing to nudge, nothing sent');
});

test('edits while the save waits still reach the history, and stepping away keeps an edit with no entry', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  replies.set_all = async (a) => a.params;
  sync.setCurrentPatch({ level: 1 });
  sync.resetHistory({ level: 1 });
  const edit = (level) => { sync.getCurrentPatch().level = level; sync.schedulePatchSave(); };
  edit(2);
  mock.timers.tick(500);
  edit(3);                // the save timer runs: no step of its own
  mock.timers.tick(1000); // the save hands over and queues the step
  mock.timers.tick(450);
  const levels = [];
  for (const d of [-1, -1, 1, 1]) { await sync.historyStep(d); levels.push(sync.getCurrentPatch().level); }
  assert.deepEqual(levels, [2, 1, 2, 3]);
  mock.timers.tick(2000);
  edit(4);
  mock.timers.tick(500);
  edit(5);
  await sync.historyStep(-1);
  assert.equal(sync.getCurrentPatch().level, 4);
  await sync.historyStep(1);
  assert.equal(sync.getCurrentPatch().level, 5, 'the edit without an entry came back');
});

// A backend that keeps its own set and answers as the real one: a change list with the
// 64-bit reading of the stored float, whole sets in its own key order and float text.
function realisticBackend(start) {
  const paths = { dFilterCutoff: ['dfilter', 'cutoff'], level: ['level'] };
  let held = backendWholeSet(start);
  return {
    get: () => held,
    set_param: async ({ name, value }) => {
      const [a, b] = paths[name];
      const v = backendChangeValue(value);
      if (b) held[a][b] = v; else held[a] = v;
      return [{ path: `/${paths[name].join('/')}`, value: v }];
    },
    set_all: async ({ params }) => { held = backendWholeSet(params); return backendWholeSet(held); },
  };
}

test('undo and redo walk the history exactly against a backend that answers in its own form', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  const start = { oscs: [{ ratio: 1, level: 0.8 }], dfilter: { kind: 'lpStn12', cutoff: 128, reso: 0.3 }, level: 64 };
  const backend = realisticBackend(start);
  Object.assign(replies, { set_param: backend.set_param, set_all: backend.set_all });
  const undo = { disabled: false };
  const redo = { disabled: false };
  sync.attachHistoryButtons(undo, redo);
  sync.setCurrentPatch(structuredClone(start));
  sync.resetHistory(sync.getCurrentPatch());
  for (const v of [121.6, 115.2]) {
    await sync.sendParam('dFilterCutoff', v);
    mock.timers.tick(1500);
    mock.timers.tick(450);
  }
  const walk = [];
  for (const d of [-1, -1, 1, 1, -1, 1]) {
    await sync.historyStep(d);
    walk.push(Math.fround(backend.get().dfilter.cutoff));
    assert.equal(sync.getCurrentPatch().dfilter.cutoff, backend.get().dfilter.cutoff, 'the copy is the answer');
  }
  assert.deepEqual(walk, [121.6, 128, 121.6, 115.2, 121.6, 115.2].map(Math.fround));
  assert.deepEqual([undo.disabled, redo.disabled], [false, true]);
  // Undo to the start is not an edit; an answer that only confirms the step changes nothing.
  await sync.historyStep(-1);
  await sync.historyStep(-1);
  assert.equal(sync.isPatchEdited(), false);
  assert.deepEqual([undo.disabled, redo.disabled], [true, false]);
  await sync.historyStep(1);
  await sync.historyStep(1);
  assert.equal(Math.fround(backend.get().dfilter.cutoff), Math.fround(115.2));
  // A real edit after an undo still drops the steps ahead of it.
  await sync.historyStep(-1);
  await sync.sendParam('dFilterCutoff', 90);
  mock.timers.tick(1500);
  mock.timers.tick(450);
  assert.equal(redo.disabled, true);
  await sync.historyStep(-1);
  assert.equal(Math.fround(backend.get().dfilter.cutoff), Math.fround(121.6));
});

test('sets compare by value: key order, 32-bit floats, whole numbers exactly', () => {
  for (const [a, b, same] of [
    [{ a: 1, b: { c: [1, 2] } }, { b: { c: [1, 2] }, a: 1 }, true],
    [{ x: 121.5999984741211 }, { x: 121.6 }, true],
    [{ x: 0.1 }, { x: 0.10000000149011612 }, true],
    [{ x: 121.6 }, { x: 121.7 }, false],
    [{ seed: 16777217 }, { seed: 16777216 }, false],
    [{ a: 1 }, { a: 1, b: 2 }, false],
    [{ a: [1] }, { a: { 0: 1 } }, false],
    [{ a: null }, { a: 0 }, false],
    [{ a: 'on' }, { a: 'off' }, false],
  ]) assert.equal(sync.sameParams(a, b), same, `${JSON.stringify(a)} / ${JSON.stringify(b)}`);
});
