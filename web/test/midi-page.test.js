// MIDI learn on the real page in headless Chromium: the marks and the learn bar, the click
// capture, committing a capture, the MIDI box and its edit dialog, the answers to the MIDI
// events and the Settings dialog's MIDI input row. The fake backend records every call; a
// small learn backend in the page answers the learn commands as the real one does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage, pageStarted } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const TARGETS = [
  { id: 'dFilterCutoff', label: 'Digital Cutoff', group: 'Filters', kind: 'num', lo: 0, hi: 128 },
  { id: 'dFilterReso', label: 'Digital Resonance', group: 'Filters', kind: 'num', lo: 0, hi: 128 },
  { id: 'osc1On', label: 'OSC 1 On', group: 'Oscillators', kind: 'switch', lo: 0, hi: 1 },
  { id: 'panic', label: 'Panic', group: 'Actions', kind: 'action', lo: 0, hi: 1 },
  { id: 'notOnPage', label: 'Hidden Thing', group: 'Elsewhere', kind: 'num', lo: -5, hi: 5 },
];

const mapping = (target, more = {}) => ({ target, label: target, group: 'Unknown', kind: 'cc', number: 74,
  channel: null, ccMin: 0, ccMax: 127, mode: 'abs', known: true, ...more });

// The learn commands as the backend answers them, on a state kept in window.__learn.
function installLearnBackend(page, state = {}) {
  return page.evaluate((initial) => {
    const L = Object.assign({ on: false, armed: null, capture: null, active: null, path: null, owned: true,
      dirty: false, mappings: [] }, initial);
    window.__learn = L;
    const snap = () => JSON.parse(JSON.stringify(L));
    Object.assign(window.__replies, {
      midi_learn_status: () => snap(),
      midi_learn_set: (a) => { L.on = a.on; if (!a.on) { L.armed = null; L.capture = null; } return snap(); },
      midi_learn_arm: (a) => { L.armed = { target: a.target, kind: a.kind, fromPanel: true }; L.capture = null; return snap(); },
      midi_learn_cancel: () => { L.armed = null; L.capture = null; return snap(); },
      midi_learn_commit: (a) => {
        L.mappings.push({ target: L.capture.target, label: L.capture.target, group: 'G', kind: 'cc',
          number: L.capture.number, channel: null, ccMin: a.ccMin, ccMax: a.ccMax, mode: a.mode, known: true });
        L.armed = null; L.capture = null; L.active = L.active ?? 'My Controller'; return snap();
      },
      midi_learn_remove: (a) => { L.mappings = L.mappings.filter((m) => m.target !== a.target); return snap(); },
      midi_learn_retravel: (a) => {
        const m = L.mappings.find((x) => x.target === a.target);
        if (!m) return { error: 'that control has no mapping' };
        m.ccMin = Math.min(a.ccMin, a.ccMax); m.ccMax = Math.max(a.ccMin, a.ccMax); m.mode = a.mode; return snap();
      },
      save_midi_map: (a) => (a.name.trim() === '' ? { error: 'a map needs a name' }
        : (L.active = a.name, L.dirty = false, snap())),
      rebuild_factory_maps: 83,
    });
  }, state);
}

async function started({ replies = {}, storage = {}, learnState } = {}) {
  const page = await openPage(env, { viewport: { width: 1400, height: 1600 },
    backend: { replies: { midi_targets: TARGETS, ...replies }, storage } });
  await pageStarted(page);
  await installLearnBackend(page, learnState);
  page.status = () => page.locator('.footer .muted').textContent();
  page.event = (name, payload) => page.evaluate(([n, p]) => window.__emit(n, p), [name, payload]);
  page.learnCalls = async () => (await page.commands()).filter((c) => c.name.startsWith('midi_learn_'))
    .map((c) => [c.name, c.args]);
  return page;
}

// The learn state given by a "midi-map" event, as the backend sends it when a map is loaded.
// The backend's own state takes it too, so that later commands answer from it.
const mapEvent = (page, status) => page.evaluate((s) => {
  Object.assign(window.__learn, s);
  window.__emit('midi-map', JSON.parse(JSON.stringify(window.__learn)));
}, { on: true, armed: null, capture: null, active: null, path: null, owned: true, dirty: false, mappings: [], ...status });

const classesOf = (page, id) => page.locator(`[data-learn="${id}"]`).first()
  .evaluate((el) => ['learn-open', 'learn-armed', 'learn-mapped'].filter((c) => el.classList.contains(c)));

test('marks: learn on marks every learnable control, armed and mapped as the status says; learn off clears', async () => {
  const page = await started();
  assert.equal(await page.evaluate(() => document.body.classList.contains('midi-learn')), false);
  await mapEvent(page, { armed: { target: 'dFilterReso', kind: 'cc', fromPanel: true },
    mappings: [mapping('dFilterCutoff'), mapping('osc1On')] });
  assert.equal(await page.evaluate(() => document.body.classList.contains('midi-learn')), true);
  assert.deepEqual(await classesOf(page, 'dFilterCutoff'), ['learn-open', 'learn-mapped']);
  assert.deepEqual(await classesOf(page, 'dFilterReso'), ['learn-open', 'learn-armed']);
  assert.deepEqual(await classesOf(page, 'osc1On'), ['learn-open', 'learn-mapped']);
  assert.deepEqual(await classesOf(page, 'aFilterCutoff'), ['learn-open']);
  const unmarked = await page.evaluate(() => [...document.querySelectorAll('[data-learn]')]
    .filter((el) => !el.classList.contains('learn-open')).length);
  assert.equal(unmarked, 0);

  // A capture's target is the armed one, whatever was armed before.
  await page.event('midi-learn', { target: 'dFilterCutoff', kind: 'cc', number: 74, channel: 0, min: 3, max: 3, last: 3 });
  assert.deepEqual(await classesOf(page, 'dFilterCutoff'), ['learn-open', 'learn-armed', 'learn-mapped']);
  assert.deepEqual(await classesOf(page, 'dFilterReso'), ['learn-open']);

  // The look: red blinking over 1.1 s, blue when armed, green when mapped, a crosshair.
  const look = await page.evaluate(() => {
    const of = (id) => getComputedStyle(document.querySelector(`[data-learn="${id}"]`), '::after');
    const open = of('aFilterCutoff');
    return { openBg: open.backgroundColor, openAnim: open.animationDuration, openName: open.animationName,
      pointer: open.pointerEvents, inset: open.top, radius: open.borderTopLeftRadius,
      armed: of('dFilterCutoff').backgroundColor, armedLine: of('dFilterCutoff').boxShadow,
      mapped: of('osc1On').backgroundColor,
      cursor: getComputedStyle(document.querySelector('[data-learn="aFilterCutoff"] .knob')).cursor };
  });
  assert.equal(look.openBg, 'rgba(214, 32, 32, 0.5)');
  assert.equal(look.openAnim, '1.1s');
  assert.equal(look.openName, 'midi-learn-blink');
  assert.equal(look.pointer, 'none');
  assert.equal(look.inset, '-2px');
  assert.equal(look.radius, '4px');
  assert.match(look.armed, /^rgba\(32, 110, 235, 0\.5/);
  assert.match(look.armedLine, /rgba\(120, 190, 255, 0\.9\d+\) 0px 0px 0px 2px inset/);
  assert.match(look.mapped, /^rgba\(30, 160, 70, 0\.4/);
  assert.equal(look.cursor, 'crosshair');
  const blink = await page.evaluate(() => [...document.styleSheets].flatMap((s) => {
    try { return [...s.cssRules]; } catch { return []; }
  }).flatMap((r) => (r.cssRules ? [r, ...r.cssRules] : [r]))
    .flatMap((r) => (r.styleSheet ? [...r.styleSheet.cssRules] : [r]))
    .filter((r) => r.name === 'midi-learn-blink').map((r) => [...r.cssRules].map((k) => `${k.keyText} ${k.style.opacity}`)));
  assert.deepEqual(blink, [['0%, 100% 0.5', '50% 0.14']]);

  // Panels built anew while learn is on are marked too.
  await page.evaluate(async () => {
    const { rebuildPanel } = await import('/src/frame.js');
    const { getCurrentPatch } = await import('/src/patch-sync.js');
    rebuildPanel(getCurrentPatch());
  });
  assert.deepEqual(await classesOf(page, 'aFilterCutoff'), ['learn-open']);

  await mapEvent(page, { on: false, mappings: [mapping('dFilterCutoff')] });
  assert.equal(await page.evaluate(() => document.body.classList.contains('midi-learn')), false);
  assert.equal(await page.locator('.learn-open, .learn-armed, .learn-mapped').count(), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the learn bar: its three messages, the map, Save only with a capture, Cancel and Done', async () => {
  const page = await started();
  const bar = () => page.evaluate(() => {
    const b = document.querySelector('.midi-bar');
    if (!b) return null;
    return { what: b.querySelector('.midi-bar-what').textContent, map: b.querySelector('.midi-bar-map').textContent,
      save: b.querySelector('.midi-bar-save').disabled, lamp: !!b.querySelector('.midi-bar-lamp'),
      learning: document.body.classList.contains('midi-learning') };
  });
  assert.equal(await bar(), null);
  await mapEvent(page, {});
  assert.deepEqual(await bar(), { what: 'Click a control to teach it, or pick one in the MIDI box',
    map: 'No controller map', save: true, lamp: true, learning: true });
  // An armed target that the target list does not know gives the first message.
  await mapEvent(page, { armed: { target: 'mystery', kind: 'cc', fromPanel: true }, active: 'Launchkey 49', dirty: true });
  assert.deepEqual(await bar(), { what: 'Click a control to teach it, or pick one in the MIDI box',
    map: 'Map: Launchkey 49 \u2022', save: true, lamp: true, learning: true });
  await mapEvent(page, { armed: { target: 'dFilterCutoff', kind: 'cc', fromPanel: true }, active: 'Launchkey 49' });
  assert.equal((await bar()).what, 'Digital Cutoff is armed \u2014 move the knob or button on your controller');
  assert.equal((await bar()).map, 'Map: Launchkey 49');
  await page.event('midi-learn', { target: 'dFilterCutoff', kind: 'cc', number: 74, channel: 1, min: 0, max: 90, last: 40 });
  assert.deepEqual(await bar(), { what: 'Digital Cutoff: CC 74 \u00b7 ch 2 captured \u2014 move it all the way down and up, then Save',
    map: 'Map: Launchkey 49', save: false, lamp: true, learning: true });
  await page.event('midi-learn', { target: 'zz', kind: 'note', number: 36, channel: 9, min: 100, max: 100, last: 100 });
  assert.equal((await bar()).what, 'zz: Note 36 \u00b7 ch 10 captured \u2014 move it all the way down and up, then Save');
  const help = await page.locator('.midi-bar-save').getAttribute('data-help');
  assert.equal(help, 'Save this assignment to the map');
  assert.equal(await page.locator('.midi-bar-off').getAttribute('data-help'), 'Leave MIDI Learn');
  const look = await page.locator('.midi-bar').evaluate((b) => ({ pos: getComputedStyle(b).position,
    bottom: getComputedStyle(b).bottom, lamp: getComputedStyle(b.querySelector('.midi-bar-lamp')).width }));
  assert.deepEqual(look, { pos: 'fixed', bottom: '0px', lamp: '10px' });

  await page.clearLog();
  await page.locator('.midi-bar-cancel').click();
  await page.waitForFunction(() => document.querySelector('.midi-bar-save')?.disabled === true);
  await page.locator('.midi-bar-off').click();
  await page.waitForFunction(() => !document.querySelector('.midi-bar'));
  assert.deepEqual(await page.learnCalls(), [['midi_learn_cancel', {}], ['midi_learn_set', { on: false }]]);
  assert.equal(await page.evaluate(() => document.body.classList.contains('midi-learning')), false);

  // A rejected cancel shows nothing; a rejected Done shows its text and keeps the bar.
  await mapEvent(page, {});
  await page.evaluate(() => {
    window.__replies.midi_learn_cancel = { error: 'poisoned lock: another task failed inside' };
    window.__replies.midi_learn_set = { error: 'learn is busy' };
  });
  const before = await page.status();
  await page.locator('.midi-bar-cancel').click();
  await page.waitForTimeout(50);
  assert.equal(await page.status(), before);
  await page.locator('.midi-bar-off').click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'learn is busy');
  assert.equal(await page.locator('.midi-bar').count(), 1);
  await page.context().close();
});

test('capture: a primary press arms, a secondary press and the wheel do nothing, fields still type', async () => {
  const page = await started();
  // With learn off nothing is intercepted: a wheel turn moves the knob and sends it.
  const cutoff = page.locator('[data-learn="dFilterCutoff"] .knob').first();
  await cutoff.scrollIntoViewIfNeeded();
  await page.clearLog();
  await cutoff.hover();
  await page.mouse.wheel(0, 100);
  await page.waitForFunction(() => window.__log.some((e) => e.name === 'set_param'));
  assert.deepEqual(await page.learnCalls(), []);

  await mapEvent(page, {});
  await page.clearLog();
  const value = () => page.evaluate(() => document.querySelector('[data-learn="dFilterCutoff"] .ctl-value').textContent);
  const shown = await value();
  await cutoff.hover();
  await page.mouse.wheel(0, -300);
  await page.mouse.down({ button: 'right' });
  await page.mouse.move(10, 10);
  await page.mouse.up({ button: 'right' });
  await page.waitForTimeout(100);
  assert.equal(await value(), shown, 'the knob did not turn');
  assert.deepEqual((await page.commands()).filter((c) => /^(set_|midi_)/.test(c.name)), [], 'nothing sent, nothing armed');

  await cutoff.click();
  await page.locator('[data-learn="osc1On"]').first().click();
  await page.waitForFunction(() => window.__log.filter((e) => e.name === 'midi_learn_arm').length === 2);
  assert.deepEqual(await page.learnCalls(), [['midi_learn_arm', { target: 'dFilterCutoff', kind: 'cc' }],
    ['midi_learn_arm', { target: 'osc1On', kind: 'any' }]]);
  assert.deepEqual((await page.commands()).filter((c) => c.name === 'set_param' || c.name === 'set_text_param'), [],
    'the switch did not switch');
  assert.deepEqual(await classesOf(page, 'osc1On'), ['learn-open', 'learn-armed']);

  // An action target and a target the list does not know (a plain number) arm as "any" and "cc".
  await page.evaluate(() => {
    for (const id of ['panic', 'fxUnknown']) {
      const b = document.createElement('button');
      b.setAttribute('data-learn', id);
      b.id = `probe-${id}`;
      b.textContent = id;
      document.querySelector('.footer').append(b);
    }
  });
  await page.clearLog();
  await page.locator('#probe-panic').click();
  await page.locator('#probe-fxUnknown').click();
  await page.waitForFunction(() => window.__log.filter((e) => e.name === 'midi_learn_arm').length === 2);
  assert.deepEqual(await page.learnCalls(), [['midi_learn_arm', { target: 'panic', kind: 'any' }],
    ['midi_learn_arm', { target: 'fxUnknown', kind: 'cc' }]]);

  // Typing a value in learn mode works as ever: a field opened before learn mode takes clicks and keys.
  await mapEvent(page, { on: false });
  await page.locator('[data-learn="dFilterReso"] .ctl-value').first().click();
  const field = page.locator('[data-learn="dFilterReso"] .ctl-value input');
  await field.waitFor();
  await mapEvent(page, {});
  await page.clearLog();
  await field.click();
  await field.fill('33');
  await field.press('Enter');
  await page.waitForFunction(() => window.__log.some((e) => e.name === 'set_param' && e.args.name === 'dFilterReso'
    && e.args.value === 33));
  assert.deepEqual(await page.learnCalls(), []);

  // A rejected arming shows its text.
  await page.evaluate(() => { window.__replies.midi_learn_arm = { error: 'dFilterCutoff is not a control this build knows' }; });
  await cutoff.click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent.includes('is not a control'));
  await page.context().close();
});

test('commit: the travel, the range from the control, else the target list, else left out; "{name} saved"', async () => {
  const page = await started();
  await page.evaluate(async () => {
    const { registerLearnRange } = await import('/src/controls.js');
    registerLearnRange('probeSwitch', 0, 1, true);
  });
  const cases = [
    // capture: target, min, max -> what is sent
    [['dFilterCutoff', 20, 27], { ccMin: 0, ccMax: 127, mode: 'abs', lo: 0, hi: 128, switch: false }, 'Digital Cutoff saved'],
    [['dFilterCutoff', 20, 28], { ccMin: 20, ccMax: 28, mode: 'abs', lo: 0, hi: 128, switch: false }, 'Digital Cutoff saved'],
    [['notOnPage', 0, 127], { ccMin: 0, ccMax: 127, mode: 'abs', lo: -5, hi: 5, switch: false }, 'Hidden Thing saved'],
    [['panic', 60, 60], { ccMin: 0, ccMax: 127, mode: 'abs', lo: 0, hi: 1, switch: true }, 'Panic saved'],
    [['probeSwitch', 0, 127], { ccMin: 0, ccMax: 127, mode: 'abs', lo: 0, hi: 1, switch: true }, 'probeSwitch saved'],
    [['nobodyKnows', 5, 100], { ccMin: 5, ccMax: 100, mode: 'abs' }, 'nobodyKnows saved'],
  ];
  for (const [[target, min, max], sent, status] of cases) {
    await mapEvent(page, {});
    await page.evaluate(([t, lo, hi]) => {
      window.__learn.capture = { target: t, kind: 'cc', number: 1, channel: 0, min: lo, max: hi, last: hi };
      window.__learn.on = true;
    }, [target, min, max]);
    await page.event('midi-learn', { target, kind: 'cc', number: 1, channel: 0, min, max, last: max });
    await page.clearLog();
    await page.locator('.midi-bar-save').click();
    await page.waitForFunction((s) => document.querySelector('.footer .muted').textContent === s, status);
    assert.deepEqual(await page.learnCalls(), [['midi_learn_commit', sent]], target);
    assert.equal(await page.locator('.midi-bar-save').evaluate((b) => b.disabled), true, 'the capture is gone');
  }
  // A rejected commit shows its text and keeps the capture.
  await page.evaluate(() => { window.__replies.midi_learn_commit = { error: 'nothing has been captured yet' }; });
  await page.event('midi-learn', { target: 'dFilterCutoff', kind: 'cc', number: 1, channel: 0, min: 0, max: 9, last: 9 });
  await page.locator('.midi-bar-save').click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'nothing has been captured yet');
  assert.equal(await page.locator('.midi-bar-save').evaluate((b) => b.disabled), false);
  await page.context().close();
});

const boxRows = (page) => page.locator('.modal-midi .midi-box-list').evaluate((list) => [...list.children].map((el) => {
  if (el.classList.contains('midi-box-group')) return `# ${el.textContent}`;
  if (el.classList.contains('midi-box-none')) return el.textContent;
  const part = (c) => el.querySelector(c).textContent;
  return [part('.midi-box-label'), part('.midi-box-ctl'), part('.midi-box-range'), part('.midi-box-del'),
    el.classList.contains('midi-box-unknown') ? getComputedStyle(el.querySelector('.midi-box-label')).color : ''].join(' | ');
}));
const boxState = (page) => page.locator('.modal-midi .midi-box-state').evaluate((s) => [
  s.querySelector('.midi-box-map').textContent, s.querySelector('.midi-box-count').textContent,
  s.querySelector('.midi-box-note').textContent]);

test('the MIDI box: the learn key, groups in order, ranges, ×, the actions and the state notes', async () => {
  const page = await started({ learnState: { active: 'Launchkey 49', path: '/f/Novation/Launchkey 49.mvmidi', owned: false,
    mappings: [
      mapping('dFilterCutoff', { label: 'Digital Cutoff', group: 'Filters', number: 21, channel: 0 }),
      mapping('osc1On', { label: 'OSC 1 On', group: 'Oscillators', kind: 'note', number: 36, ccMin: 10, ccMax: 90 }),
      mapping('dFilterReso', { label: 'Digital Resonance', group: 'Filters', number: 22, mode: 'rel2' }),
      mapping('<b>x</b>', { label: '<b>x</b>', group: 'Unknown', number: 5, known: false }),
    ] } });
  await page.clearLog();
  await page.locator('.midi-open').click();
  await page.waitForFunction(() => window.__log.some((e) => e.name === 'midi_learn_status'));
  await page.waitForFunction(() => document.querySelector('.modal-midi .midi-box-map')?.textContent === 'Launchkey 49');
  assert.equal(await page.locator('.modal-midi .modal-title').textContent(), 'MIDI');
  assert.deepEqual(await boxRows(page), [
    '# Filters', 'Digital Cutoff | CC 21 \u00b7 ch 1 | 0\u2026127 | \u00d7 | ',
    'Digital Resonance | CC 22 | rel2 | \u00d7 | ',
    '# Oscillators', 'OSC 1 On | Note 36 | 10\u202690 | \u00d7 | ',
    '# Unknown', '<b>x</b> | CC 5 | 0\u2026127 | \u00d7 | rgb(255, 154, 60)']);
  assert.equal(await page.locator('.modal-midi b').count(), 0);
  assert.deepEqual(await boxState(page), ['Launchkey 49', '4 controls assigned',
    'This is a factory map. Learning copies it into Users first, so the original stays intact.']);
  assert.equal(await page.locator('.midi-box-hint').textContent(), 'In learn mode every control you can remote control is red '
    + 'and blinking. Click one: it turns blue and waits. Move a knob or press a pad on your controller, sweep it to both '
    + 'ends, then Save. A saved control turns green.');
  assert.equal(await page.locator('.midi-box-sub').textContent(), 'Assigned controls');
  assert.equal(await page.locator('.midi-box-range').first().getAttribute('data-help'),
    'The values this control sends \u2014 click to change them');

  // The learn key switches learn mode; the bar follows.
  const key = page.locator('.midi-box-learn .section-key');
  assert.equal(await key.getAttribute('aria-label'), 'MIDI Learn: Off');
  await key.click();
  await page.waitForFunction(() => !!document.querySelector('.midi-bar'));
  assert.equal(await key.getAttribute('aria-label'), 'MIDI Learn: On');
  assert.equal(await page.locator('.modal-midi').evaluate((b) => getComputedStyle(b.querySelector('.modal-body')).gap), '12px');

  // × removes and redraws.
  await page.clearLog();
  await page.locator('.midi-box-row-item', { hasText: 'Digital Resonance' }).locator('.midi-box-del').click();
  await page.waitForFunction(() => document.querySelector('.midi-box-count').textContent === '3 controls assigned');
  assert.deepEqual(await page.learnCalls(), [['midi_learn_remove', { target: 'dFilterReso' }]]);
  assert.equal((await boxRows(page)).length, 6);

  // "Controller maps…" opens the Controller maps dialog over the box.
  await page.locator('.midi-box-maps').click();
  assert.equal(await page.locator('.modal-overlay:last-child .modal-midimaps .modal-title').textContent(), 'Controller maps');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.modal-midimaps').count(), 0);

  // "Save as…": filled with the map's name, a name of spaces reaches the backend, a good one is saved.
  await page.clearLog();
  await page.locator('.midi-box-saveas').click();
  const input = page.locator('.modal-overlay:last-child .reg-input');
  assert.equal(await page.locator('.modal-overlay:last-child .modal-title').textContent(), 'Save this MIDI map');
  assert.equal(await input.inputValue(), 'Launchkey 49');
  await input.fill('   ');
  await input.press('Enter');
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'a map needs a name');
  assert.deepEqual((await page.commands('save_midi_map')).map((c) => c.args), [{ name: '   ' }]);
  await page.locator('.midi-box-saveas').click();
  await input.fill('My <i>Keys</i>');
  await page.locator('.modal-overlay:last-child .primary').click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'My <i>Keys</i> saved in Users');
  assert.deepEqual(await boxState(page), ['My <i>Keys</i>', '3 controls assigned',
    'This is a factory map. Learning copies it into Users first, so the original stays intact.']);
  // A cancelled prompt sends nothing.
  await page.clearLog();
  await page.locator('.midi-box-saveas').click();
  await page.locator('.modal-overlay:last-child .modal-foot .btn:not(.primary)').click();
  await page.waitForTimeout(50);
  assert.deepEqual(await page.commands('save_midi_map'), []);

  await page.locator('.midi-box-rebuild').click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === '83 controller maps ready');
  await page.evaluate(() => { window.__replies.rebuild_factory_maps = { error: 'Permission denied (os error 13)' }; });
  await page.locator('.midi-box-rebuild').click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'Permission denied (os error 13)');
  await page.keyboard.press('Escape');
  await page.context().close();

  // The other two notes, and the empty list.
  for (const [state, want] of [
    [{ active: 'Mine', path: '/u/Users/Mine.mvmidi', owned: true }, ['Mine', '0 controls assigned',
      'This is your own map: learning writes straight into it.']],
    [{}, ['No controller map', '0 controls assigned',
      'Plug a keyboard in and it will be recognised, or choose one in the browser.']],
  ]) {
    const p = await started({ learnState: state });
    await p.locator('.midi-open').click();
    await p.waitForFunction((w) => document.querySelector('.midi-box-map')?.textContent === w, want[0]);
    assert.deepEqual(await boxState(p), want);
    assert.deepEqual(await boxRows(p), ['Nothing assigned yet.']);
    if (!state.active) {
      await p.locator('.midi-box-saveas').click();
      assert.equal(await p.locator('.modal-overlay:last-child .reg-input').inputValue(), 'My controller');
    }
    await p.context().close();
  }
});

test('the edit dialog: rounding, clamping, an empty field as 0, the three modes, a failure keeps it open', async () => {
  const page = await started({ learnState: { active: 'Mine', mappings: [
    mapping('dFilterCutoff', { label: 'Digital Cutoff', ccMin: 10, ccMax: 100, mode: 'rel1' })] } });
  await page.locator('.midi-open').click();
  await page.waitForFunction(() => !!document.querySelector('.midi-box-range'));
  const open = async () => {
    await page.locator('.midi-box-range').click();
    await page.waitForSelector('.modal-midi-edit');
  };
  await open();
  const dlg = page.locator('.modal-midi-edit');
  assert.equal(await dlg.locator('.modal-title').textContent(), 'Edit Digital Cutoff');
  assert.deepEqual([await dlg.locator('.midi-edit-min').inputValue(), await dlg.locator('.midi-edit-max').inputValue(),
    await dlg.locator('.midi-edit-mode').inputValue()], ['10', '100', 'rel1']);
  assert.deepEqual(await dlg.locator('.midi-edit-mode option').allTextContents(), ['Absolute (knob or fader)',
    "Relative, two's complement (endless encoder)", 'Relative, sign bit (endless encoder)']);
  assert.deepEqual(await dlg.locator('.midi-edit-cap').evaluateAll((els) => els.map((e) => e.firstChild.textContent)),
    ['Lowest', 'Highest', 'Kind']);

  const cases = [
    // lowest, highest, mode -> sent ends, then the range button shows
    ['12.6', '200', 'abs', [13, 127], '13\u2026127'],
    ['', '-4', 'rel2', [0, 0], 'rel2'],
    ['99', '3.4', 'rel1', [99, 3], 'rel1'],
    ['126.5', '0.49', 'abs', [127, 0], '0\u2026127'],
  ];
  for (const [lo, hi, mode, [ccMin, ccMax], shown] of cases) {
    if (!(await dlg.count())) await open();
    await dlg.locator('.midi-edit-min').fill(lo);
    await dlg.locator('.midi-edit-max').fill(hi);
    await dlg.locator('.midi-edit-mode').selectOption(mode);
    await page.clearLog();
    await dlg.locator('.midi-edit-apply').click();
    await page.waitForSelector('.modal-midi-edit', { state: 'detached' });
    assert.deepEqual(await page.learnCalls(), [['midi_learn_retravel', { target: 'dFilterCutoff', ccMin, ccMax, mode }]]);
    assert.equal(await page.locator('.midi-box-range').textContent(), shown, `${lo} ${hi} ${mode}`);
  }
  // A failure keeps the dialog open with its values; Cancel closes without a call.
  await open();
  await page.evaluate(() => { window.__replies.midi_learn_retravel = { error: 'that control has no mapping' }; });
  await dlg.locator('.midi-edit-min').fill('7');
  await dlg.locator('.midi-edit-apply').click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'that control has no mapping');
  assert.equal(await dlg.count(), 1);
  assert.equal(await dlg.locator('.midi-edit-min').inputValue(), '7');
  await page.clearLog();
  await dlg.locator('.midi-edit-cancel').click();
  assert.equal(await dlg.count(), 0);
  assert.deepEqual(await page.learnCalls(), []);
  assert.equal(await page.locator('.modal-midi').count(), 1, 'the MIDI box stays');
  await page.context().close();
});

test('events: "midi-changes" in order and only finite registered values, "midi-param", "midi-action"', async () => {
  const page = await started();
  await page.evaluate(async () => {
    const { controlRegistry } = await import('/src/controls.js');
    window.painted = [];
    for (const name of ['lfo1Rate', 'dFilterReso', 'env1Release', 'dFilterCutoff', 'pan', 'osc2Ratio', 'modIndex',
      'aFilterPreDrive', 'level', 'env1Attack', 'aFilterCutoff', 'osc2Level', 'env1Decay', 'aFilterReso', 'env1Sustain']) {
      controlRegistry.set(name, (v) => window.painted.push([name, v]));
    }
    const groups = await import('/src/groups.js');
    groups.setRefreshOscMarks((p) => window.painted.push(['oscMarks', p.dfilter.cutoff]));
    window.sync = await import('/src/patch-sync.js');
    const patch = window.sync.getCurrentPatch();
    patch.oscs[1].ratio = Number.NaN;
    patch.envs[0].decay = 'slow';
  });
  await page.event('midi-changes', [{ path: '/dfilter/cutoff', value: 99 }, { path: '/envs/0/attack', value: 12 }]);
  const painted = await page.evaluate(() => window.painted);
  assert.deepEqual(painted.map(([n]) => n), ['dFilterCutoff', 'dFilterReso', 'aFilterCutoff', 'aFilterReso',
    'aFilterPreDrive', 'level', 'pan', 'modIndex', 'osc2Level', 'env1Attack', 'env1Sustain', 'env1Release', 'lfo1Rate',
    'oscMarks']);
  assert.deepEqual(painted.at(-1), ['oscMarks', 99]);
  assert.deepEqual(painted[0], ['dFilterCutoff', 99]);
  assert.deepEqual(painted.find(([n]) => n === 'env1Attack'), ['env1Attack', 12]);
  await page.evaluate(() => {
    const patch = window.sync.getCurrentPatch();
    patch.oscs[1].ratio = 1;
    patch.envs[0].decay = 10;
  });

  // "midi-param": a registered control moves; an unknown name or a value that is not a number rebuilds the panels.
  const rebuilt = () => page.evaluate(() => document.querySelector('[data-learn="dFilterReso"]').dataset.probe !== 'old');
  const markOld = () => page.evaluate(() => { document.querySelector('[data-learn="dFilterReso"]').dataset.probe = 'old'; });
  await markOld();
  await page.evaluate(() => { window.painted.length = 0; });
  await page.event('midi-param', { name: 'dFilterReso', value: 64 });
  assert.deepEqual(await page.evaluate(() => window.painted), [['dFilterReso', 64]]);
  assert.equal(await rebuilt(), false);
  await page.event('midi-param', { name: 'noSuchControl', value: 3 });
  assert.equal(await rebuilt(), true);
  await markOld();
  await page.event('midi-param', { name: 'dFilterReso', value: null });
  assert.equal(await rebuilt(), true);

  // "midi-action": undo and redo step the history; "panic" and the rest change nothing.
  await page.waitForFunction(() => !window.sync.historyPosition().pending);
  await page.evaluate(async () => {
    const { sync } = window;
    window.entries = sync.historyPosition().length;
    sync.getCurrentPatch().level = 77.5;
    sync.queueHistory();
  });
  await page.waitForFunction(() => !window.sync.historyPosition().pending
    && window.sync.historyPosition().length === window.entries + 1);
  const at = () => page.evaluate(() => window.sync.historyPosition().index);
  const start = await at();
  await page.clearLog();
  await page.event('midi-action', 'panic');
  await page.event('midi-action', 'UNDO');
  await page.event('midi-action', 42);
  await page.waitForTimeout(50);
  assert.equal(await at(), start);
  assert.deepEqual(await page.commands('set_all'), []);
  await page.event('midi-action', 'undo');
  await page.waitForFunction((s) => window.sync.historyPosition().index === s - 1, start);
  await page.event('midi-action', 'redo');
  await page.waitForFunction((s) => window.sync.historyPosition().index === s, start);
  assert.equal((await page.commands('set_all')).length, 2);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the Settings dialog: "MIDI input" is the fourth row; Apply stores the port; no port sends nothing', async () => {
  const replies = { list_audio_devices: ['default'], list_midi_inputs: ['Arturia KeyStep 37:KeyStep MIDI 1 24:0', 'Other:In 28:0'],
    audio_status: { running: true, device: 'default', sampleRate: 48000, bufferFrames: 0, frames: 9, peak: 0, error: null,
      midi: { device: 'Other:In 28:0' } }, set_audio_device: null, set_midi_input: null, audio_options: null };
  const page = await started({ replies });
  await page.locator('.settings-open, button:has-text("Settings")').first().click();
  await page.waitForFunction(() => document.querySelector('.settings-dialog .primary')?.disabled === false);
  const rows = await page.locator('.settings-dialog .settings-rows > *').evaluateAll((els) => els.slice(0, 4)
    .map((el) => el.textContent.trim().split('\n')[0]));
  assert.ok(rows[3].startsWith('MIDI input'), rows.join(' / '));
  assert.equal(await page.locator('.midi-input').evaluate((s) => s.options[s.selectedIndex].textContent), 'Other:In 28:0');
  await page.clearLog();
  await page.locator('.settings-dialog .primary').click();
  await page.waitForFunction(() => !document.querySelector('.settings-dialog'));
  const order = (await page.commands()).map((c) => c.name).filter((n) => n.startsWith('set_'));
  assert.deepEqual(order, ['set_audio_device', 'set_midi_input']);
  assert.deepEqual((await page.commands('set_midi_input'))[0].args, { name: 'Other:In 28:0' });
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.midiInput')), '"Other:In 28:0"');
  await page.context().close();

  const none = await started({ replies: { ...replies, list_midi_inputs: [] } });
  await none.locator('.settings-open, button:has-text("Settings")').first().click();
  await none.waitForFunction(() => document.querySelector('.settings-dialog .primary')?.disabled === false);
  assert.deepEqual(await none.locator('.midi-input option').allTextContents(), ['None found']);
  await none.clearLog();
  await none.locator('.settings-dialog .primary').click();
  await none.waitForFunction(() => !document.querySelector('.settings-dialog'));
  assert.deepEqual(await none.commands('set_midi_input'), []);
  assert.equal(await none.evaluate(() => localStorage.getItem('moravox.midiInput')), null);
  await none.context().close();
});

test('start-up: the learn status and the targets are fetched; a failed status leaves learn off', async () => {
  const page = await openPage(env, { backend: { replies: { midi_targets: TARGETS, midi_learn_status: { on: true,
    armed: { target: 'dFilterCutoff', kind: 'cc', fromPanel: true }, capture: null, active: null, path: null, owned: true,
    dirty: false, mappings: [] } } } });
  await pageStarted(page);
  await page.waitForSelector('.midi-bar');
  assert.equal(await page.locator('.midi-bar-what').textContent(),
    'Digital Cutoff is armed \u2014 move the knob or button on your controller');
  await page.context().close();
  const failed = await openPage(env, { missing: ['midi_learn_status', 'midi_targets'] });
  await pageStarted(failed);
  await failed.waitForTimeout(100);
  assert.equal(await failed.locator('.midi-bar').count(), 0);
  await failed.context().close();
});
