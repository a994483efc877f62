// The control kit in headless Chromium, with the recording fake backend behind the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

async function kitPage(options = {}) {
  const page = await openPage(env, { path: '/test/fixtures/kit.html', ...options });
  await page.waitForFunction(() => window.kitReady === true);
  return page;
}

// Builds one control in #host; `build` is evaluated in the page with the kit's modules.
async function place(page, build, arg) {
  await page.evaluate(([src, a]) => {
    const host = document.getElementById('host');
    host.textContent = '';
    const el = new Function('kit', 'arg', `return (${src})(kit, arg);`)(window.kit, a);
    host.append(el.el ?? el);
    window.built = el;
  }, [build.toString(), arg]);
}

const sets = async (page, name) => (await page.commands('set_param'))
  .filter((c) => !name || c.args.name === name);

async function centre(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

test('knob drag: 200 px cover the range, at most one send per 40 ms, ending on the exact value', async () => {
  const page = await kitPage();
  await place(page, (kit) => kit.controls.buildKnob({ label: 'Cutoff', param: 'dFilterCutoff',
    value: 0, range: { min: 0, max: 128 }, kind: 'cutoff' }));
  const c = await centre(page, '.knob');
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  for (let i = 1; i <= 100; i++) {
    await page.mouse.move(c.x, c.y - i * 2);
    await page.waitForTimeout(3);
  }
  await page.mouse.up();
  await page.waitForTimeout(80);
  const sent = await sets(page, 'dFilterCutoff');
  assert.ok(sent.length >= 3, `sent ${sent.length}`);
  for (let i = 1; i < sent.length - 1; i++) {
    assert.ok(sent[i].t - sent[i - 1].t >= 39, `sends ${i - 1} and ${i} only ${sent[i].t - sent[i - 1].t} ms apart`);
  }
  assert.equal(sent.at(-1).args.value, 128);
  assert.equal(await page.locator('.ctl-value').textContent(), '20.0 kHz');
  assert.equal(await page.locator('.knob').getAttribute('aria-valuenow'), '128');
  await page.context().close();
});

test('knob drag with Shift needs 1,000 px; pressing Shift mid-drag changes speed without a jump', async () => {
  const page = await kitPage();
  await place(page, (kit) => kit.controls.buildKnob({ param: 'level', value: 0, range: { min: 0, max: 100 } }));
  const c = await centre(page, '.knob');
  const value = () => page.evaluate(() => window.built.getValue());
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(c.x, c.y - 100, { steps: 5 });
  assert.equal(await value(), 50);
  await page.keyboard.down('Shift');
  await page.mouse.move(c.x, c.y - 101);
  const atShift = await value();
  assert.ok(Math.abs(atShift - 50) <= 0.5, `no jump: ${atShift}`);
  await page.mouse.move(c.x, c.y - 201, { steps: 5 });
  assert.ok(Math.abs((await value()) - 60) <= 0.6, `100 px with Shift is a tenth: ${await value()}`);
  await page.keyboard.up('Shift');
  await page.mouse.move(c.x, c.y - 301, { steps: 5 });
  assert.ok(Math.abs((await value()) - 110 + 10) <= 0.8, `without Shift again: ${await value()}`);
  await page.mouse.up();
  await page.waitForTimeout(60);
  assert.equal((await sets(page)).at(-1).args.value, await value());
  // A whole Shift drag: 1,000 px from the minimum to the maximum.
  await place(page, (kit) => kit.controls.buildKnob({ param: 'level', value: 0, range: { min: 0, max: 1 } }));
  const d = await centre(page, '.knob');
  await page.keyboard.down('Shift');
  await page.mouse.move(d.x, d.y);
  await page.mouse.down();
  await page.mouse.move(d.x, d.y - 500, { steps: 10 });
  assert.ok(Math.abs((await value()) - 0.5) < 0.002, `500 px with Shift: ${await value()}`);
  await page.mouse.move(d.x, d.y - 999, { steps: 10 });
  assert.ok((await value()) < 1, 'not yet at the top');
  await page.mouse.move(d.x, d.y - 1000);
  await page.mouse.up();
  await page.keyboard.up('Shift');
  assert.equal(await value(), 1);
  await page.context().close();
});

test('a stepped knob dragged slowly sends only whole values, each once', async () => {
  const page = await kitPage();
  await place(page, (kit) => kit.controls.buildKnob({ param: 'algorithm', value: 0, range: { min: 0, max: 69, step: 1 } }));
  const c = await centre(page, '.knob');
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  for (let i = 1; i <= 30; i++) { await page.mouse.move(c.x, c.y - i); await page.waitForTimeout(45); }
  await page.mouse.up();
  await page.waitForTimeout(60);
  const values = (await sets(page, 'algorithm')).map((s) => s.args.value);
  assert.ok(values.length > 3);
  for (const v of values) assert.ok(Number.isInteger(v), `whole value ${v}`);
  for (let i = 1; i < values.length; i++) assert.notEqual(values[i], values[i - 1]);
  assert.equal(values.at(-1), 10); // 30 px of 200 over 69 steps: round(10.35)
  await page.context().close();
});

test('knob wheel, keys, double-click reset and typed values each send at once', async () => {
  const page = await kitPage();
  await place(page, (kit) => kit.controls.buildKnob({ param: 'osc2Level', value: 0.2, range: { min: 0, max: 1 } }));
  const c = await centre(page, '.knob');
  const last = async () => (await sets(page, 'osc2Level')).at(-1)?.args.value;
  await page.mouse.move(c.x, c.y);
  await page.mouse.wheel(0, -100);
  await page.waitForTimeout(20);
  assert.ok(Math.abs((await last()) - 0.212) < 1e-9);
  await page.mouse.wheel(0, 100);
  await page.mouse.wheel(0, 100);
  await page.waitForTimeout(20);
  assert.ok(Math.abs((await last()) - 0.188) < 1e-9);
  await page.locator('.knob').focus();
  const keyCases = [['ArrowUp', 0.198], ['Shift+ArrowUp', 0.298], ['ArrowLeft', 0.288], ['End', 1], ['Home', 0], ['ArrowDown', 0]];
  for (const [key, expected] of keyCases) {
    await page.keyboard.press(key);
    assert.ok(Math.abs((await page.evaluate(() => window.built.getValue())) - expected) < 1e-9, key);
  }
  await page.locator('.knob').dblclick();
  await page.waitForTimeout(20);
  assert.equal(await last(), 0.5, 'the initial patch\u2019s second oscillator level');
  const typed = [['0,5', 0.5], ['7', 1], [' 0.25 ', 0.25], ['abc', 0.25], ['', 0.25]];
  for (const [text, expected] of typed) {
    const before = (await sets(page, 'osc2Level')).length;
    await page.locator('.ctl-value').click();
    const input = page.locator('.ctl-value input');
    assert.equal(await input.inputValue(), String(await page.evaluate(() => Math.round(window.built.getValue() * 1000) / 1000)));
    await input.fill(text);
    await input.press('Enter');
    await page.waitForTimeout(20);
    assert.equal(await page.evaluate(() => window.built.getValue()), expected, `typed ${JSON.stringify(text)}`);
    const after = (await sets(page, 'osc2Level')).length;
    assert.equal(after - before, ['abc', ''].includes(text) ? 0 : 1, `sends for ${JSON.stringify(text)}`);
  }
  await page.locator('.ctl-value').click();
  await page.locator('.ctl-value input').fill('0.9');
  const before = (await sets(page)).length;
  await page.locator('.ctl-value input').press('Escape');
  assert.equal(await page.evaluate(() => window.built.getValue()), 0.25);
  assert.equal((await sets(page)).length, before);
  assert.equal(await page.locator('.ctl-value').textContent(), '0.25');
  await page.context().close();
});

test('reset value: the default option, else the table, else the value it was built with', async () => {
  const page = await kitPage();
  const cases = [
    [{ param: 'wobble', value: 0.3, range: { min: 0, max: 1 } }, 0.3],
    [{ param: 'wobble', value: 0.3, default: 0.7, range: { min: 0, max: 1 } }, 0.7],
    [{ param: 'fxChorusMix', value: 10, range: { min: 0, max: 100 } }, 50],
    [{ param: 'pan', value: 0.1, range: { min: 0, max: 1 } }, 0.5],
  ];
  for (const [opts, expected] of cases) {
    await place(page, (kit, o) => kit.controls.buildKnob(o), opts);
    await page.locator('.knob').dblclick();
    assert.equal(await page.evaluate(() => window.built.getValue()), expected, opts.param);
  }
  await page.context().close();
});

test('a refused send shows the parameter name and the backend text; the knob keeps its value', async () => {
  const page = await kitPage({ backend: { replies: { set_param: { error: 'unknown parameter: wobble' } } } });
  await place(page, (kit) => kit.controls.buildKnob({ param: 'wobble', value: 0, range: { min: 0, max: 1 } }));
  await page.locator('.knob').focus();
  await page.keyboard.press('End');
  await page.waitForFunction(() => document.querySelector('.status-line').textContent !== '');
  assert.equal(await page.locator('.status-line').textContent(), 'wobble: unknown parameter: wobble');
  assert.equal(await page.evaluate(() => window.built.getValue()), 1);
  await page.context().close();
});

test('repaint from outside moves only the controls of that name, clamped, and sends nothing', async () => {
  const page = await kitPage();
  await page.evaluate(() => {
    const host = document.getElementById('host');
    host.textContent = '';
    const { buildKnob } = window.kit.controls;
    window.a = buildKnob({ param: 'level', value: 10, range: { min: 0, max: 127 } });
    window.b = buildKnob({ param: 'pan', value: 0.5, range: { min: 0, max: 1 } });
    host.append(window.a, window.b);
  });
  await page.evaluate(() => window.kit.controls.controlRegistry.get('level')(400));
  assert.equal(await page.evaluate(() => window.a.getValue()), 127);
  assert.equal(await page.evaluate(() => window.b.getValue()), 0.5);
  assert.equal((await sets(page)).length, 0);
  assert.equal(await page.evaluate(() => window.a.getAttribute('data-learn')), 'level');
  assert.deepEqual(await page.evaluate(() => window.kit.controls.learnRanges.get('level')),
    { lo: 0, hi: 127, switch: false });
  // Entries of controls no longer in the document are dropped and never called.
  await page.evaluate(() => {
    window.a.remove();
    window.c = window.kit.controls.buildKnob({ param: 'level', value: 1, range: { min: 0, max: 127 } });
    document.getElementById('host').append(window.c);
    window.kit.controls.controlRegistry.get('level')(20);
  });
  assert.equal(await page.evaluate(() => window.a.getValue()), 127);
  assert.equal(await page.evaluate(() => window.c.getValue()), 20);
  await page.context().close();
});

test('slider form: chosen per panel, kept in the store, pressing the slot jumps, repaint ignored while dragging', async () => {
  const page = await kitPage();
  const build = (kit) => kit.controls.buildKnob({ param: 'level', value: 0, range: { min: 0, max: 10, step: 1 },
    lever: 'mixer', label: 'Level' });
  await place(page, build);
  assert.equal(await page.locator('.ctl.lever').count(), 0, 'no stored choice: knobs');
  await place(page, (kit) => kit.controls.buildStyleToggle('mixer', () => {}));
  await page.locator('.ctl-key').click();
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.controls:mixer')), '"sliders"');
  await place(page, build);
  assert.equal(await page.locator('.ctl.lever').count(), 1);
  assert.equal(await page.locator('.lever-tick').count(), 22, '10 steps: 11 pairs of ticks');
  const box = await page.locator('.lever-slot').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + 8 + (box.height - 16) * 0.3);
  await page.mouse.down();
  await page.evaluate(() => window.kit.controls.controlRegistry.get('level')(2));
  assert.equal(await page.evaluate(() => window.built.getValue()), 7, 'jumped to the pointer, repaint ignored');
  await page.mouse.up();
  await page.waitForTimeout(60);
  assert.equal((await sets(page)).at(-1).args.value, 7);
  await page.mouse.move(box.x + box.width / 2, box.y + 30);
  await page.mouse.wheel(0, 100);
  assert.equal(await page.evaluate(() => window.built.getValue()), 6, 'one step per notch');
  // The choice survives a restart of the page.
  await page.reload();
  await page.waitForFunction(() => window.kitReady === true);
  await place(page, build);
  assert.equal(await page.locator('.ctl.lever').count(), 1);
  await page.context().close();
});

test('fader: drag, Shift, wheel, double-click', async () => {
  const page = await kitPage();
  await place(page, (kit) => kit.controls.buildFader({ param: 'vcaLevel', value: 0, range: { min: 0, max: 128 } }));
  const box = await page.locator('.fader-slot').boundingBox();
  const value = () => page.evaluate(() => window.built.getValue ? window.built.getValue() : null);
  const x = box.x + box.width / 2;
  await page.mouse.move(x, box.y + box.height - 2);
  await page.mouse.down();
  await page.mouse.move(x, box.y + box.height - 2 - box.height / 2, { steps: 6 });
  assert.equal(await value(), 64);
  await page.keyboard.down('Shift');
  await page.mouse.move(x, box.y + box.height - 2 - box.height, { steps: 6 });
  await page.keyboard.up('Shift');
  assert.ok(Math.abs((await value()) - 70.4) < 0.2, `a tenth with Shift: ${await value()}`);
  await page.mouse.up();
  await page.waitForTimeout(60);
  assert.equal((await sets(page)).at(-1).args.value, await value());
  await page.mouse.move(x, box.y + box.height / 2);
  await page.mouse.wheel(0, 100);
  await page.waitForTimeout(20);
  assert.ok(Math.abs((await sets(page)).at(-1).args.value - ((await value()))) < 1e-9);
  assert.ok(Math.abs((await value()) - (70.4 - 2.56)) < 0.2);
  await page.locator('.fader-slot').dblclick();
  assert.equal(await value(), 96, 'no dblDefault: the value at three quarters');
  assert.equal(await page.locator('.fader-value').textContent(), '96');
  await page.context().close();
});

test('pan bar: 50 px to one side, texts, and the centre on double-click', async () => {
  const page = await kitPage();
  await place(page, (kit) => kit.controls.buildPan({ param: 'pan', value: 0.5 }));
  const c = await centre(page, '.pan-bar');
  const text = () => page.locator('.pan-value').textContent();
  const last = async () => (await sets(page, 'pan')).at(-1)?.args.value;
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(c.x + 60, c.y, { steps: 6 });
  await page.mouse.up();
  await page.waitForTimeout(60);
  assert.equal(await text(), 'R 100');
  assert.equal(await last(), 1);
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(c.x - 75, c.y, { steps: 6 });
  await page.mouse.up();
  await page.waitForTimeout(60);
  assert.equal(await text(), 'L 50');
  assert.equal(await last(), 0.25);
  assert.equal(await page.locator('.pan').getAttribute('title'), 'L 50');
  await page.locator('.pan-bar').dblclick();
  await page.waitForTimeout(60);
  assert.equal(await text(), 'C');
  assert.equal(await last(), 0.5);
  await page.context().close();
});

test('a reset sends even when the value is already there: a knob at its default, a pan bar at the centre', async () => {
  const page = await kitPage();
  await page.evaluate(() => {
    const host = document.getElementById('host');
    host.textContent = '';
    window.told = [];
    host.append(
      window.kit.controls.buildKnob({ label: 'Level', param: 'level', value: 0.5, default: 0.5,
        range: { min: 0, max: 1 }, onChange: (v) => window.told.push(['level', v]) }),
      window.kit.controls.buildPan({ param: 'pan', value: 0.5, onChange: (v) => window.told.push(['pan', v]) }));
  });
  await page.locator('.knob').dblclick();
  await page.locator('.pan-bar').dblclick();
  await page.waitForTimeout(60);
  assert.deepEqual((await sets(page)).map((c) => [c.args.name, c.args.value]), [['level', 0.5], ['pan', 0.5]]);
  assert.deepEqual(await page.evaluate(() => window.told), [['level', 0.5], ['pan', 0.5]]);
  await page.context().close();
});

test('step bar: buttons with repeat, ends disabled, keys, wheel, sends only on change', async () => {
  const page = await kitPage();
  await place(page, (kit) => kit.controls.buildStepBar({ param: 'voices', value: 2, min: 1, max: 32, step: 1, label: 'Voices' }));
  const value = () => page.evaluate(() => window.built.getValue());
  await page.locator('.step-minus').click();
  assert.equal(await value(), 1);
  assert.equal(await page.locator('.step-minus').isDisabled(), true);
  assert.ok(await page.locator('.step-bar.at-min').count());
  const before = (await sets(page)).length;
  await page.locator('.step-track').focus();
  await page.keyboard.press('ArrowDown');
  assert.equal((await sets(page)).length, before, 'no change, no send');
  const keyCases = [['PageUp', 5], ['ArrowRight', 6], ['PageDown', 2], ['End', 32], ['Home', 1]];
  for (const [key, expected] of keyCases) { await page.keyboard.press(key); assert.equal(await value(), expected, key); }
  const c = await centre(page, '.step-track');
  await page.mouse.move(c.x, c.y);
  await page.mouse.wheel(0, -100);
  assert.equal(await value(), 2);
  // Held "+": one step at once, then after 420 ms one every 70 ms, on the page's clock (a
  // busy machine would stretch real waits between the press and the release).
  await page.clock.install();
  const plus = await centre(page, '.step-plus');
  await page.mouse.move(plus.x, plus.y);
  await page.mouse.down();
  await page.clock.runFor(300);
  assert.equal(await value(), 3);
  await page.clock.runFor(420);  // repeats at 490, 560, 630 and 700 ms
  await page.mouse.up();
  const held = await value();
  assert.equal(held, 7, 'repeats while held');
  await page.clock.runFor(200);
  assert.equal(await value(), held, 'stops on release');
  await page.locator('.step-plus').focus();
  await page.keyboard.press('Enter');
  assert.equal(await value(), held + 1);
  await page.context().close();
});

test('level meter: segments, colours and the falling peak', async () => {
  const page = await kitPage();
  await place(page, (kit) => kit.controls.buildVuMeter());
  const lit = () => page.locator('.vu-seg.lit').count();
  const peak = () => page.evaluate(() => window.built.peak());
  await page.evaluate(() => window.built.setLevel(0));
  assert.equal(await lit(), 0);
  await page.evaluate(() => window.built.setLevel(1));
  assert.equal(await lit(), 16);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.vu-seg')].map((s) => s.classList[1])),
    [...Array(12).fill('green'), 'amber', 'amber', 'amber', 'red']);
  for (let i = 0; i < 4; i++) await page.evaluate(() => window.built.setLevel(0));
  assert.equal(await peak(), 0, 'held for four calls');
  await page.evaluate(() => window.built.setLevel(0));
  assert.ok(Math.abs((await peak()) + 1.4) < 1e-9);
  await page.evaluate(() => window.built.setLevel(0));
  assert.ok(Math.abs((await peak()) + 2.8) < 1e-9);
  await page.evaluate(() => window.built.setLevel(0.0039)); // -48.2 dB
  assert.equal(await lit(), 0);
  await page.context().close();
});

test('switches: section key with guard, square switch, hardware key', async () => {
  const page = await kitPage();
  await page.evaluate(() => {
    const { buildSectionKey, buildSquareSwitch, buildHardwareKey } = window.kit.controls;
    const host = document.getElementById('host');
    host.textContent = '';
    window.changes = [];
    const group = document.createElement('section');
    group.className = 'group';
    const h3 = document.createElement('h3');
    group.append(h3);
    host.append(group);
    window.allow = true;
    const key = buildSectionKey({ on: true, label: 'Arp', param: 'arpOn', guard: () => window.allow,
      onChange: (v) => window.changes.push(['key', v]) });
    h3.append(key);
    key.refreshGroup();
    const sq = buildSquareSwitch({ on: false, onChange: (v) => window.changes.push(['sq', v]) });
    const hw = buildHardwareKey({ label: 'Latch', led: 'green', learn: 'arpLatch', onClick: () => window.changes.push(['hw']) });
    host.append(sq, hw);
  });
  await page.locator('.section-key').click();
  assert.equal(await page.locator('.section-key').getAttribute('aria-label'), 'Arp: Off');
  assert.ok(await page.locator('.group.group-off').count());
  await page.evaluate(() => { window.allow = false; });
  await page.locator('.section-key').click();
  assert.equal(await page.locator('.section-key').getAttribute('aria-pressed'), 'false', 'guard said no');
  await page.locator('.sq-sw').click();
  await page.locator('.hw-key').click();
  assert.deepEqual(await page.evaluate(() => window.changes), [['key', false], ['sq', true], ['hw']]);
  assert.equal(await page.locator('.hw-key').getAttribute('aria-pressed'), 'false', 'the owner shows the state');
  assert.deepEqual(await page.evaluate(() => window.kit.controls.learnRanges.get('arpLatch')), { lo: 0, hi: 1, switch: true });
  assert.equal((await page.commands()).filter((c) => c.name.startsWith('set_')).length, 0, 'switches send nothing');
  await page.context().close();
});

test('tooltips off hides every help bubble, on restores them, including views built while off', async () => {
  const page = await kitPage();
  await place(page, (kit) => kit.controls.buildKnob({ param: 'level', value: 0, range: { min: 0, max: 1 }, hint: 'Loudness' }));
  assert.equal(await page.locator('.ctl').getAttribute('title'), 'Loudness');
  await page.evaluate(() => window.kit.help.previewTooltips(false));
  assert.equal(await page.locator('.ctl').getAttribute('title'), null);
  await page.evaluate(() => {
    const b = window.kit.controls.buildKnob({ param: 'pan', value: 0, range: { min: 0, max: 1 }, hint: 'Stereo place' });
    b.id = 'late';
    const raw = document.createElement('div');
    raw.id = 'raw';
    raw.setAttribute('title', 'Written in markup');
    document.getElementById('host').append(b, raw);
    window.kit.help.applyHelpSetting(document.getElementById('host'));
  });
  assert.equal(await page.locator('#late').getAttribute('title'), null);
  assert.equal(await page.locator('#raw').getAttribute('title'), null);
  await page.evaluate(() => window.kit.help.chooseTooltips(true));
  assert.equal(await page.locator('#late').getAttribute('title'), 'Stereo place');
  assert.equal(await page.locator('#raw').getAttribute('title'), 'Written in markup');
  assert.equal(await page.locator('.ctl').first().getAttribute('title'), 'Loudness');
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.tooltips')), 'true');
  await page.context().close();
});
