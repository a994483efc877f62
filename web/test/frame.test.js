// The frame on the real page in headless Chromium, with the recording fake backend.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage, pageStarted } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

async function started(options = {}) {
  const page = await openPage(env, options);
  await pageStarted(page);
  return page;
}

const statusText = (page) => page.locator('.footer .muted').textContent();
const overlays = (page) => page.locator('.modal-overlay').count();

// Positions of the entries in the log, which must appear in this order.
function assertInOrder(log, wanted) {
  let at = -1;
  for (const w of wanted) {
    const i = log.findIndex((e, k) => k > at && `${e.kind}:${e.name}` === w);
    assert.ok(i > at, `${w} after position ${at} in ${log.map((e) => `${e.kind}:${e.name}`).join(' ')}`);
    at = i;
  }
}

test('start on a first run: the command log in its order, no stored patch sent', async () => {
  const page = await started();
  const log = await page.log();
  assertInOrder(log, ['invoke:get_params', 'invoke:set_pitch_bend', 'invoke:set_mod_wheel', 'listen:patch-progress',
    'invoke:audio_status', 'listen:midi-note', 'listen:midi-notes-off', 'listen:midi-changes', 'listen:midi-param',
    'listen:audio-error', 'invoke:midi_targets', 'listen:midi-learn', 'listen:midi-map', 'listen:midi-action']);
  const names = log.filter((e) => e.kind === 'invoke').map((e) => e.name);
  for (const absent of ['set_all', 'load_amp_ir', 'set_audio_device', 'set_audio_config', 'set_midi_input']) {
    assert.ok(!names.includes(absent), `${absent} not called`);
  }
  assert.deepEqual(log.find((e) => e.name === 'set_pitch_bend').args, { bend: 0 });
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.perfRoutesVersion')), '2');
  assert.equal(await statusText(page), 'Default · 48.0 kHz · 512 samples (10.7 ms) · out -18.2 dB · MIDI: none');
  assert.equal(await page.locator('.brand-ver').textContent(), 'v0.3.76');
  assert.equal(await page.locator('.pbar-name').textContent(), 'Init patch');
  assert.equal(await page.locator('.pbar-cat').textContent(), '');
  assert.equal(await page.locator('.pbar-ab').isDisabled(), true);
  assert.equal(await page.locator('#workspace > .panel .spectrum-group .mix-scope').count(), 1);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#app > *')].map((e) => e.className || e.id)),
    ['titlebar', 'workspace', 'footer']);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#workspace > *')].map((e) => e.className.split(' ')[0])),
    ['panel', 'keyboard-wrap', 'split-divider', 'bottom-row']);
  assert.deepEqual(page.errors.filter((e) => !e.includes('favicon')), []);
  await page.context().close();
});

test('start with stored choices: the patch laid over, migrated and sent, the audio choices re-applied', async () => {
  const storage = {
    'moravox.patch': JSON.stringify({ level: 1.5, mods: [{ source: 'env2', dest: 'cutoff', amount: 40 }], fx: { ampCab: 'user' } }),
    'moravox.audioDevice': '"USB Audio"',
    'moravox.streamPrefs': JSON.stringify({ sampleRate: 48000, bufferFrames: null }),
    'moravox.midiInput': '"KeyStep:KeyStep MIDI 1 24:0"',
    'moravox.ampIrPath': '"/home/u/cab.wav"',
  };
  const page = await started({ backend: { storage, replies: { get_params: { level: 64, pan: 0.5, name: 'backend' } } } });
  const cmds = await page.commands();
  const setAll = cmds.find((c) => c.name === 'set_all');
  assert.ok(setAll, 'the stored patch is sent');
  assert.equal(setAll.args.params.level, 96, 'an old level of 1.5 is read as 96');
  assert.equal(setAll.args.params.name, 'backend', 'laid over the backend patch');
  assert.ok(Array.isArray(setAll.args.params.oscs), 'and the backend patch over the initial one');
  assert.deepEqual(setAll.args.params.mods.map((m) => `${m.source}>${m.dest}`),
    // The routes migrated; the page default's plucked guitar (oscillator 7) then trades the
    // wheel's LFO-rate route for a vibrato.
    ['env2>cutoff', 'pitchbend>pitch', 'polyat>cutoff', 'mpex>cutoff', 'mpey>cutoff', 'lfo2>pitch', 'modwheel>lfo2Depth']);
  const by = (n) => cmds.find((c) => c.name === n)?.args;
  assert.deepEqual(by('load_amp_ir'), { path: '/home/u/cab.wav' });
  assert.deepEqual(by('set_audio_device'), { name: 'USB Audio' });
  assert.deepEqual(by('set_audio_config'), { sampleRate: 48000, bufferFrames: null });
  assert.deepEqual(by('set_midi_input'), { name: 'KeyStep:KeyStep MIDI 1 24:0' });
  assertInOrder(cmds.map((c) => ({ kind: 'invoke', name: c.name })), ['invoke:get_params', 'invoke:set_all', 'invoke:load_amp_ir']);
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.perfRoutesVersion')), '2');
  await page.context().close();
});

test('commands this build lacks never break the start and are named in the status line', async () => {
  const page = await started({ backend: {
    missing: ['get_params', 'set_all', 'midi_targets'],
    storage: { 'moravox.patch': '{"level":64}' },
  } });
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent.includes('Not available'));
  const text = await statusText(page);
  assert.ok(text.includes('get_params') && text.includes('set_all') && text.includes('midi_targets'), text);
  assert.equal(await page.locator('.piano .key').count() > 0, true);
  await page.context().close();
});

test('with storage blocked the page starts with every default, and each failed patch write says so', async () => {
  const context = await env.browser.newContext({ viewport: { width: 1300, height: 900 } });
  const p2 = await context.newPage();
  const { fakeBackendScript } = await import('./support/fake-backend.js');
  await p2.addInitScript(fakeBackendScript({}));
  await p2.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('blocked', 'SecurityError'); } });
  });
  await p2.goto(env.server.url + '/');
  await pageStarted(p2);
  assert.equal(await p2.locator('.pbar-name').textContent(), 'Init patch');
  assert.equal(await p2.locator('.piano .key').count(), 37);
  const msg = 'Could not save the patch: the local store is full or blocked';
  await p2.evaluate(async () => {
    const sync = await import('/src/patch-sync.js');
    sync.getCurrentPatch().level = 3;
    sync.schedulePatchSave();
  });
  await p2.waitForFunction((m) => document.querySelector('.footer .muted').textContent === m, msg, { timeout: 4000 });
  await context.close();
});

test('function keys: each action, and the rules that make them idle', async () => {
  const page = await started();
  const cases = [
    ['F4', '.modal-about'], ['F1', '.save-patch'], ['F2', '.patch-browser'], ['F3', '.settings-dialog'],
  ];
  for (const [key, cls] of cases) {
    await page.keyboard.press(key);
    assert.equal(await page.locator(`.modal${cls}`).count(), 1, key);
    await page.keyboard.press(key === 'F4' ? 'F1' : 'F4');
    assert.equal(await overlays(page), 1, `${key}: another function key while a dialog is open does nothing`);
    await page.keyboard.press('Escape');
    assert.equal(await overlays(page), 0);
  }
  for (const key of ['Shift+F4', 'Control+F4', 'Alt+F4', 'F6', 'F9', 'F11', 'F12']) {
    await page.keyboard.press(key);
    assert.equal(await overlays(page), 0, key);
  }
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.id = 'search';
    document.querySelector('.footer').append(input);
  });
  await page.locator('#search').focus();
  await page.keyboard.press('F4');
  assert.equal(await overlays(page), 0, 'typing in a field');
  await page.locator('#search').evaluate((e) => e.blur());
  // F7 folds and unfolds the keyboard; the button's lamp follows whichever control did it.
  const folded = () => page.evaluate(() => document.querySelector('.keyboard-wrap').classList.contains('collapsed'));
  const lit = () => page.evaluate(() => document.querySelector('[data-shortcut="F7"]').classList.contains('on'));
  assert.deepEqual([await folded(), await lit()], [false, true]);
  await page.keyboard.press('F7');
  assert.deepEqual([await folded(), await lit()], [true, false]);
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.keyboardFolded')), 'true');
  await page.locator('.kb-fold').click();
  assert.deepEqual([await folded(), await lit()], [false, true]);
  assert.equal(await page.locator('[data-shortcut="F7"]').getAttribute('title'), 'Show or hide the on-screen keyboard (F7)');
  assert.equal(await page.locator('.brand-logo').getAttribute('title'), 'About Moravox (F4)');
  // The view group starts with the Keyboard button.
  assert.equal(await page.evaluate(() => document.querySelector('.tb-group-view').firstElementChild.dataset.shortcut), 'F7');
  await page.context().close();
});

test('undo keys step the history, except while typing, in a dialog or in plugin mode', async () => {
  for (const plugin of [false, true]) {
    const page = await started({ backend: { plugin, storage: { 'moravox.patch': '{"level":10}' } } });
    await page.evaluate(async () => {
      const sync = await import('/src/patch-sync.js');
      sync.getCurrentPatch().level = 20;
      sync.queueHistory();
    });
    await page.waitForTimeout(520);
    const before = (await page.commands('set_all')).length;
    await page.keyboard.press('F4');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(50);
    assert.equal((await page.commands('set_all')).length, before, 'a dialog is open');
    await page.keyboard.press('Control+z');
    await page.waitForTimeout(100);
    const after = await page.commands('set_all');
    if (plugin) {
      assert.equal(after.length, before, 'plugin mode');
      assert.equal(await overlays(page), 0);
      // The title-bar buttons still work.
      await page.locator('.tb-group-edit .btn').first().click();
      await page.waitForTimeout(100);
      assert.equal((await page.commands('set_all')).length, before + 1, 'the Undo button still works');
      assert.equal(before, 0, 'in plugin mode the stored patch is not restored');
    } else {
      assert.equal(after.length, before + 1);
      assert.equal(after.at(-1).args.params.level, 10, 'back to the patch as started');
      await page.keyboard.press('Control+Shift+Z');
      await page.waitForTimeout(100);
      assert.equal((await page.commands('set_all')).at(-1).args.params.level, 20);
    }
    await page.context().close();
  }
});

test('Tab jumps between the top and the bottom of the workspace', async () => {
  const page = await started({ viewport: { width: 1400, height: 600 } });
  await page.evaluate(() => { document.querySelector('.bottom-row').style.minHeight = '2000px'; });
  const scroll = () => page.evaluate(() => document.getElementById('workspace').scrollTop);
  await page.locator('body').click({ position: { x: 5, y: 590 } });
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => document.getElementById('workspace').scrollTop > 50);
  // A tall top panel takes the smooth scroll a while.
  await page.waitForFunction(() => {
    const ws = document.getElementById('workspace');
    return Math.abs(ws.scrollTop - (document.querySelector('.split-divider').offsetTop - ws.offsetTop)) <= 1;
  }, null, { timeout: 3000 }).catch(() => {});
  const d = await page.evaluate(() => document.querySelector('.split-divider').offsetTop - document.getElementById('workspace').offsetTop);
  assert.ok(Math.abs((await scroll()) - d) <= 1, `scrolled to the divider: ${await scroll()} vs ${d}`);
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => document.getElementById('workspace').scrollTop === 0, null, { timeout: 3000 }).catch(() => {});
  assert.equal(await scroll(), 0);
  await page.context().close();
});

test('patch stepping: same folder, sorted, wrapping, not-found, and without a loaded patch', async () => {
  const list = [
    { name: 'Cello', category: 'Bass', owned: false, path: '/f/cello.morpatch' },
    { name: 'Acid', category: 'Bass', owned: false, path: '/f/acid.morpatch' },
    { name: 'Bounce', category: 'Bass', owned: false, path: '/f/bounce.morpatch' },
    { name: 'Mine', category: 'Bass', owned: true, path: '/u/mine.morpatch' },
    { name: 'Pad', category: 'Pads', owned: false, path: '/f/pad.morpatch' },
  ];
  const cases = [
    // loaded record, direction, expected name
    [{ name: 'Acid', category: 'Bass', owned: false, path: '/f/acid.morpatch' }, 1, 'Bounce'],
    [{ name: 'Cello', category: 'Bass', owned: false, path: '/f/cello.morpatch' }, 1, 'Acid'],
    [{ name: 'Acid', category: 'Bass', owned: false, path: '/f/acid.morpatch' }, -1, 'Cello'],
    [{ name: 'Gone', category: 'Bass', owned: false, path: '/f/gone.morpatch' }, 1, 'Acid'],
    [{ name: 'Gone', category: 'Bass', owned: false, path: '/f/gone.morpatch' }, -1, 'Cello'],
    [{ name: 'Bounce', category: 'Bass', owned: false }, 1, 'Cello'],
    [{ name: 'Mine', category: 'Bass', owned: true, path: '/u/mine.morpatch' }, 1, 'Mine'],
  ];
  for (const [loaded, dir, expected] of cases) {
    const page = await started({ backend: {
      storage: { 'moravox.loadedPatch': JSON.stringify(loaded) },
      replies: { list_morpatches: list, load_morpatch: JSON.stringify({ level: 70, mods: [] }) },
    } });
    assert.equal(await page.locator('.pbar-name').textContent(), loaded.name);
    assert.equal(await page.locator('.pbar-cat').textContent(), loaded.category);
    await page.locator('.pbar-step').nth(dir > 0 ? 1 : 0).click();
    await page.waitForFunction(() => document.querySelector('.footer .muted').textContent.startsWith('Patch:'));
    assert.equal(await statusText(page), `Patch: ${expected}`, JSON.stringify([loaded.name, dir]));
    assert.equal(await page.locator('.pbar-name').textContent(), expected);
    const entry = list.find((e) => e.name === expected);
    assert.deepEqual((await page.commands('load_morpatch')).at(-1).args, { path: entry.path });
    const sent = (await page.commands('set_all')).at(-1).args.params;
    assert.equal(sent.level, 70);
    assert.equal(sent.mods.length, 5, 'the performance routes are added');
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('moravox.loadedPatch'))),
      { name: entry.name, category: entry.category, owned: entry.owned, path: entry.path });
    await page.context().close();
  }
  // The list is asked for once; a failure shows its text.
  const page = await started({ backend: {
    storage: { 'moravox.loadedPatch': JSON.stringify(cases[0][0]) },
    replies: { list_morpatches: { error: 'library is busy' } },
  } });
  await page.locator('.pbar-step').nth(1).click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'library is busy');
  await page.context().close();
  const none = await started({ backend: { replies: { list_morpatches: list } } });
  await none.locator('.pbar-step').nth(1).click();
  assert.equal(await none.locator('.modal.patch-browser').count(), 1, 'no loaded patch: the browser opens');
  // Only the browser's own listing: stepping asks for none.
  await none.locator('.pb-root[data-ready]').waitFor();
  assert.equal((await none.commands('list_morpatches')).length, 1);
  await none.context().close();
});

test('status line: a message holds 4 s, the poll replaces it; the same audio error shows once', async () => {
  let calls = 0;
  const page = await started({ backend: { replies: { render: null } } });
  await page.evaluate(() => {
    let n = 0;
    window.__replies.audio_status = () => {
      n++;
      return { running: true, device: 'Default', sampleRate: 44100, bufferFrames: 0, frames: 0, peak: 0,
        error: n >= 2 ? 'device unplugged' : '', midi: {} };
    };
  });
  await page.locator('.footer .primary').click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'Rendered moravox-demo.wav');
  const t0 = Date.now();
  assert.deepEqual((await page.commands('render'))[0].args, { outPath: 'moravox-demo.wav' });
  assert.ok(await page.locator('.footer .muted.status-msg').count());
  // The poll in the meantime finds the error: a new error is a new message.
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'Audio device: device unplugged');
  const shownAt = Date.now();
  await page.waitForFunction(() => !document.querySelector('.footer .muted').classList.contains('status-msg'), null, { timeout: 7000 });
  const held = Date.now() - shownAt;
  assert.ok(held >= 3900 && held < 5600, `held ${held} ms`);
  assert.equal(await statusText(page), 'Default · 44.1 kHz · out: callback idle · MIDI: none');
  await page.waitForTimeout(1100);
  assert.equal(await statusText(page), 'Default · 44.1 kHz · out: callback idle · MIDI: none', 'the same error is not shown again');
  assert.ok(Date.now() - t0 > 4000);
  calls++;
  assert.equal(calls, 1);
  await page.context().close();
});

test('render failure, the audio-error event, and All notes off', async () => {
  const page = await started({ backend: { replies: { render: { error: 'cannot write moravox-demo.wav' } } } });
  await page.locator('.footer .primary').click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'cannot write moravox-demo.wav');
  await page.evaluate(() => window.__emit('audio-error', 'Audio device changed: output reopened'));
  assert.equal(await statusText(page), 'Audio device changed: output reopened');
  await page.keyboard.down('KeyA');
  await page.keyboard.down('KeyD');
  await page.clearLog();
  await page.locator('.footer .btn').nth(1).click();
  const names = (await page.commands()).map((c) => `${c.name}${c.args.note ?? ''}`).filter((n) => !['meters', 'audio_status', 'audio_scope'].includes(n));
  assert.deepEqual(names, ['note_off36', 'note_off40', 'all_notes_off']);
  assert.equal(await page.locator('.piano .key.on').count(), 0);
  await page.keyboard.up('KeyA');
  await page.keyboard.up('KeyD');
  assert.equal((await page.commands('note_off')).length, 2, 'keys already released send nothing more');
  await page.context().close();
});

test('file drops: a .mor opens the import; a stray file while the browser is open gives the hint', async () => {
  const page = await started();
  const drop = (paths) => page.evaluate((p) => window.__emit('file-drop', { paths: p, position: { x: 1, y: 1 } }), paths);
  await drop(['/tmp/cover.png']);
  assert.equal(await overlays(page), 0);
  assert.ok(!(await statusText(page)).includes('Drop a .mor'));
  await drop(['/tmp/a.txt', '/tmp/Bank.MOR']);
  await page.waitForFunction(() => window.__log.some((e) => e.name === 'inspect_mor'));
  assert.deepEqual((await page.commands('inspect_mor')).map((c) => c.args), [{ path: '/tmp/Bank.MOR' }]);
  await page.locator('.modal-overlay').waitFor();
  await page.keyboard.press('Escape');
  await page.keyboard.press('F2');
  await drop(['/tmp/cover.png']);
  assert.equal(await statusText(page), 'Drop a .mor soundbank to import it');
  await page.context().close();
});

test('the MIDI button opens the MIDI box; names from the backend are shown as text', async () => {
  const page = await started({ backend: { storage: {
    'moravox.loadedPatch': JSON.stringify({ name: '<img src=x onerror=alert(1)>', category: '<b>Bass</b>', owned: false }),
  } } });
  assert.equal(await page.locator('.pbar-name').textContent(), '<img src=x onerror=alert(1)>');
  assert.equal(await page.locator('.pbar img').count(), 0);
  await page.locator('.midi-open').click();
  assert.equal(await page.locator('.modal-midi .modal-title').textContent(), 'MIDI');
  await page.context().close();
});

test('page-wide guards: print, save, source and find keys never reach the page; no context menu', async () => {
  const page = await started();
  await page.evaluate(() => {
    window.seen = [];
    window.addEventListener('keydown', (e) => window.seen.push(`${e.ctrlKey ? 'C-' : ''}${e.key}`));
  });
  for (const key of ['Control+p', 'Control+s', 'Control+u', 'Control+f', 'Control+Shift+S', 'Control+q']) {
    await page.keyboard.press(key);
  }
  assert.deepEqual(await page.evaluate(() => window.seen.filter((k) => k !== 'C-Control' && k !== 'C-Shift' && k !== 'Shift')),
    ['C-q']);
  const prevented = await page.evaluate(() => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.querySelector('.pbar-name').dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(prevented, true);
  await page.context().close();
});

test('MIDI from the backend: "midi-param" moves only that control; "midi-changes" updates the patch copy', async () => {
  const page = await started();
  await page.evaluate(async () => {
    const { buildKnob } = await import('/src/controls.js');
    window.cut = buildKnob({ param: 'dFilterCutoff', value: 10, range: { min: 0, max: 128 } });
    window.res = buildKnob({ param: 'dFilterReso', value: 5, range: { min: 0, max: 128 } });
    document.querySelector('.bottom-row').append(window.cut, window.res);
  });
  await page.clearLog();
  await page.evaluate(() => window.__emit('midi-param', { name: 'dFilterCutoff', value: 100 }));
  assert.deepEqual(await page.evaluate(() => [window.cut.getValue(), window.res.getValue()]), [100, 5]);
  await page.evaluate(() => window.__emit('midi-changes', [{ path: '/dfilter/reso', value: 77 }]));
  assert.deepEqual(await page.evaluate(async () => {
    const sync = await import('/src/patch-sync.js');
    return [sync.getCurrentPatch().dfilter.reso, window.res.getValue()];
  }), [77, 77]);
  await page.waitForTimeout(100);
  assert.deepEqual((await page.commands()).filter((c) => c.name.startsWith('set_')), [], 'nothing is sent back');
  await page.context().close();
});

test('the patch bar follows the edited and comparing states', async () => {
  const page = await started({ backend: { storage: { 'moravox.patch': '{"level":10}' } } });
  const bar = () => page.evaluate(() => {
    const b = document.querySelector('.pbar');
    return [b.classList.contains('dirty'), b.classList.contains('comparing'), document.querySelector('.pbar-ab').textContent,
      document.querySelector('.pbar-ab').disabled];
  });
  assert.deepEqual(await bar(), [false, false, 'B', true]);
  const edit = (level) => page.evaluate(async (l) => {
    const sync = await import('/src/patch-sync.js');
    sync.getCurrentPatch().level = l;
    sync.queueHistory();
  }, level);
  await edit(20);
  assert.deepEqual(await bar(), [true, false, 'B', false], 'an edit being gathered counts');
  await page.waitForTimeout(520);
  assert.deepEqual(await bar(), [true, false, 'B', false]);
  await page.clearLog();
  await page.locator('.pbar-ab').click();
  await page.waitForFunction(() => document.querySelector('.pbar').classList.contains('comparing'));
  assert.deepEqual(await bar(), [true, true, 'A', false]);
  assert.equal((await page.commands('set_all'))[0].args.params.level, 10, 'the patch as loaded');
  assert.equal(await statusText(page), 'Playing the original');
  await page.locator('.pbar-ab').click();
  await page.waitForFunction(() => !document.querySelector('.pbar').classList.contains('comparing'));
  assert.equal((await page.commands('set_all'))[1].args.params.level, 20, 'back to the edits');
  assert.equal(await statusText(page), 'Back to your edits');
  await edit(10);
  await page.waitForTimeout(520);
  assert.deepEqual(await bar(), [false, false, 'B', true], 'an edit undone by hand is clean again');
  await edit(30);
  await page.waitForTimeout(520);
  assert.deepEqual(await bar(), [true, false, 'B', false]);
  await page.evaluate(async () => (await import('/src/patch-sync.js')).markPatchClean());
  assert.deepEqual(await bar(), [false, false, 'B', true]);
  await page.context().close();
});
