import { test, mock, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import * as bridge from '../src/bridge.js';
import { useStorage } from '../src/settings.js';
import * as sync from '../src/patch-sync.js';

let calls;
let replies;
let shown;

function storage() {
  const map = new Map();
  return { map, blocked: false,
    getItem(k) { return map.has(k) ? map.get(k) : null; },
    setItem(k, v) { if (this.blocked) throw new Error('QuotaExceededError'); map.set(k, v); } };
}

beforeEach(() => {
  calls = [];
  replies = {};
  bridge.setTransport({
    invoke(name, args) {
      calls.push([name, args]);
      const r = replies[name];
      return typeof r === 'function' ? r(args) : Promise.resolve(r ?? null);
    },
    listen: async () => () => {}, shell: async () => null,
  });
  shown = [];
  const line = { textContent: '', classList: { add() {}, remove() {} } };
  Object.defineProperty(line, 'textContent', { set(v) { shown.push(v); }, get() { return shown.at(-1) ?? ''; } });
  bridge.attachStatusLine(line);
  bridge.wireApp({ paintPatchBar() {}, rebuildPanel() {} });
  sync.resetPatchSyncForTests();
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
});

test('a reply that crosses a newer full patch does not overwrite it', async () => {
  sync.setCurrentPatch({ level: 64 });
  let answer;
  replies.set_param = () => new Promise((ok) => { answer = ok; });
  const pending = sync.sendParam('level', 10);
  sync.setCurrentPatch({ level: 99 });
  answer([{ path: '/level', value: 10 }]);
  await pending;
  assert.equal(sync.getCurrentPatch().level, 99);
});

test('the patch is stored 1,900 ms after the last edit; a blocked store says so once per failed write', () => {
  mock.timers.enable({ apis: ['setTimeout', 'Date'] });
  const store = storage();
  useStorage(store);
  try {
    sync.setCurrentPatch({ level: 1 });
    sync.schedulePatchSave();
    mock.timers.tick(1000);
    sync.schedulePatchSave();
    mock.timers.tick(1500); // the quiet period ends and the writer starts its own wait
    mock.timers.tick(399);
    assert.equal(store.map.has('moravox.patch'), false);
    mock.timers.tick(1);
    assert.equal(store.map.get('moravox.patch'), '{"level":1}');
    store.blocked = true;
    sync.schedulePatchSave();
    mock.timers.tick(1500);
    mock.timers.tick(400);
    const msg = 'Could not save the patch: the local store is full or blocked';
    assert.equal(shown.filter((s) => s === msg).length, 1);
    sync.schedulePatchSave();
    mock.timers.tick(1500);
    mock.timers.tick(400);
    assert.equal(shown.filter((s) => s === msg).length, 2);
  } finally {
    useStorage(null);
    mock.timers.reset();
  }
});

test('undo history: a series of edits is one entry; steps past either end do nothing', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const undo = { disabled: false };
    const redo = { disabled: false };
    sync.attachHistoryButtons(undo, redo);
    sync.setCurrentPatch({ level: 1 });
    sync.resetHistory({ level: 1 });
    assert.deepEqual([undo.disabled, redo.disabled], [true, true]);
    assert.equal(sync.isPatchEdited(), false);
    sync.getCurrentPatch().level = 2;
    sync.queueHistory();
    assert.equal(sync.isPatchEdited(), true, 'gathering counts as edited');
    mock.timers.tick(200);
    sync.getCurrentPatch().level = 3;
    sync.queueHistory();
    mock.timers.tick(450);
    assert.deepEqual([undo.disabled, redo.disabled], [false, true]);
    replies.set_all = async (a) => a.params;
    await sync.historyStep(-1);
    assert.deepEqual(calls.at(-1), ['set_all', { params: { level: 1 } }]);
    assert.equal(sync.getCurrentPatch().level, 1);
    assert.deepEqual([undo.disabled, redo.disabled], [true, false]);
    const before = calls.length;
    await sync.historyStep(-1);
    assert.equal(calls.length, before, 'no step before the first entry');
    await sync.historyStep(1);
    assert.equal(sync.getCurrentPatch().level, 3);
  } finally {
    mock.timers.reset();
  }
});

test('performance routes are added once each, never past 32', () => {
  const routes = sync.addPerformanceRoutes([{ source: 'modwheel', dest: 'lfo1Rate', amount: 3 }]);
  assert.deepEqual(routes.map((r) => `${r.source}>${r.dest}:${r.amount}`),
    ['modwheel>lfo1Rate:3', 'pitchbend>pitch:1', 'polyat>cutoff:32', 'mpex>cutoff:32', 'mpey>cutoff:32']);
  const full = Array.from({ length: 31 }, (_, i) => ({ source: 'env1', dest: `d${i}`, amount: 1 }));
  const out = sync.addPerformanceRoutes(full);
  assert.equal(out.length, 32);
  assert.equal(out[31].source, 'modwheel');
  assert.equal(sync.addPerformanceRoutes(Array(40).fill({ source: 'a', dest: 'b' })).length, 32);
});
