import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import * as bridge from '../src/bridge.js';
import * as statusLine from '../src/status-line.js';
import * as appHooks from '../src/app-hooks.js';

// A status-line element with just what the bridge touches.
function fakeLine() {
  const classes = new Set();
  return {
    textContent: '',
    classList: { add: (c) => classes.add(c), remove: (c) => classes.delete(c), contains: (c) => classes.has(c) },
  };
}

test('a hook called before wireApp fails with the exact text, and reaches the table after', () => {
  for (const name of appHooks.HOOK_NAMES) {
    const wrapper = name === 'defaultOf' ? appHooks.defaultOfHook : appHooks[name];
    assert.throws(() => wrapper(), { message: 'hooks: a module called into the app before wireApp()' }, name);
  }
  const calls = [];
  appHooks.wireApp({ rebuildPanel: (p) => calls.push(p), defaultOf: (n) => (n === 'level' ? 64 : undefined) });
  appHooks.rebuildPanel({ level: 1 });
  assert.deepEqual(calls, [{ level: 1 }]);
  assert.equal(appHooks.defaultOfHook('level'), 64);
  assert.equal(appHooks.paintPatchBar(), undefined, 'a hook the table lacks does nothing');
});

test('commands pass arguments through and reject with exactly the backend text', async () => {
  const seen = [];
  bridge.setTransport({
    invoke(name, args) {
      seen.push([name, args]);
      if (name === 'set_param') return Promise.reject('unknown parameter: wobble');
      if (name === 'render') return Promise.reject(new Error('disk full'));
      if (name === 'explodes') throw new Error('no channel');
      return Promise.resolve({ ok: name });
    },
    listen: async () => () => {},
    shell: async () => null,
  });
  assert.deepEqual(await bridge.invokeCommand('get_params'), { ok: 'get_params' });
  assert.deepEqual(seen[0], ['get_params', {}], 'a command without arguments gets an empty object');
  await assert.rejects(bridge.invokeCommand('set_param', { name: 'wobble', value: 1 }),
    (e) => e === 'unknown parameter: wobble');
  await assert.rejects(bridge.invokeCommand('render', { outPath: 'x.wav' }), (e) => e === 'disk full');
  await assert.rejects(bridge.invokeCommand('explodes'), (e) => e === 'no channel');
});

test('listenOnce removes itself before its handler runs; unsubscribing stops local delivery', async () => {
  const handlers = new Map();
  let stopped = 0;
  bridge.setTransport({
    invoke: async () => null,
    async listen(name, deliver) { handlers.set(name, deliver); return () => { stopped++; }; },
    shell: async () => null,
  });
  const got = [];
  await bridge.listenOnce('patch-progress', (m) => got.push(m.payload));
  handlers.get('patch-progress')({ event: 'patch-progress', id: 1, payload: 1 });
  handlers.get('patch-progress')({ event: 'patch-progress', id: 1, payload: 2 });
  assert.deepEqual(got, [1]);
  assert.equal(stopped, 1);
  const stop = await bridge.listenEvent('midi-note', (m) => got.push(m.payload));
  handlers.get('midi-note')({ payload: 'a' });
  stop();
  handlers.get('midi-note')({ payload: 'b' });
  assert.deepEqual(got, [1, 'a']);
});

test('status line: a message holds 4,000 ms, then the first persistent text replaces it', () => {
  mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 1_000_000 });
  try {
    statusLine.showStatus('dropped: no line yet'); // before a line is attached nothing happens
    const line = fakeLine();
    statusLine.attachStatusLine(line);
    statusLine.setStatusText('Default · 48.0 kHz');
    assert.equal(line.textContent, 'Default · 48.0 kHz');
    statusLine.showStatus('cutoff: unknown parameter: cutoff');
    assert.ok(line.classList.contains('status-msg'));
    mock.timers.tick(3999);
    statusLine.setStatusText('Default · 44.1 kHz');
    assert.equal(line.textContent, 'cutoff: unknown parameter: cutoff', 'still within its time');
    mock.timers.tick(1);
    assert.equal(line.textContent, 'cutoff: unknown parameter: cutoff', 'expiry alone changes nothing');
    statusLine.setStatusText('Default · 44.1 kHz');
    assert.equal(line.textContent, 'Default · 44.1 kHz');
    assert.ok(!line.classList.contains('status-msg'));
    // A second message restarts the hold.
    statusLine.showStatus('one');
    mock.timers.tick(3000);
    statusLine.showStatus('two');
    mock.timers.tick(3000);
    statusLine.setStatusText('persistent');
    assert.equal(line.textContent, 'two');
  } finally {
    mock.timers.reset();
  }
});

test('plugin mode only for exactly true', () => {
  globalThis.window = {};
  try {
    for (const [value, expected] of [[true, true], ['true', false], [1, false], [undefined, false]]) {
      globalThis.window.__MORAVOX_PLUGIN__ = value;
      assert.equal(bridge.isPluginMode(), expected, String(value));
    }
  } finally {
    delete globalThis.window;
  }
});

test('window geometry is read in logical pixels and set as given', async () => {
  const calls = [];
  const answers = { 'window.innerSize': { width: 2400, height: 2000 }, 'window.outerPosition': { x: 100, y: 40 },
    'window.isMaximized': false, 'window.scaleFactor': 2 };
  bridge.setTransport({
    invoke: async () => null, listen: async () => () => {},
    async shell(op, args) { calls.push([op, args]); return answers[op] ?? null; },
  });
  const g = await bridge.readWindowGeometry();
  assert.deepEqual(g, { width: 1200, height: 1000, x: 50, y: 20, maximized: false });
  await bridge.setWindowSize(g.width, g.height);
  assert.deepEqual(calls.at(-1), ['window.setSize', { width: 1200, height: 1000 }]);
  assert.ok(bridge.loadedShellModules().includes('./shell/window.js'));
  answers['webview.setZoom'] = undefined;
  await bridge.setWebviewZoom(1.2);
  assert.ok(bridge.loadedShellModules().includes('./shell/webview.js'));
});
