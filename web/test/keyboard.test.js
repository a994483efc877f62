// The on-screen keyboard on the real page in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage, pageStarted } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

async function started(options = {}) {
  const page = await openPage(env, { viewport: { width: 1280, height: 900 }, ...options });
  await pageStarted(page);
  // The mouse tests press keys by their place in the window: bring the keyboard into view and
  // wait until it stops moving, since panels still filling in above it can push it down.
  await page.evaluate(async () => {
    const wrap = document.querySelector('.keyboard-wrap');
    if (!wrap) return;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    let last = '';
    for (let steady = 0, i = 0; steady < 5 && i < 300; i++) {
      wrap.scrollIntoView({ block: 'center' });
      await frame();
      const r = wrap.getBoundingClientRect();
      const now = `${r.x} ${r.y} ${r.width} ${r.height}`;
      steady = now === last ? steady + 1 : 0;
      last = now;
    }
  });
  await page.clearLog();
  return page;
}

const rangeLabel = (page) => page.locator('.kb-range').textContent();
const keyCount = (page) => page.locator('.piano .key').count();
const notes = async (page) => (await page.commands())
  .filter((c) => ['note_on', 'note_off', 'all_notes_off', 'note_aftertouch'].includes(c.name))
  .map((c) => [c.name, c.args.note ?? null, c.args.velocity ?? c.args.pressure ?? null]);

test('key count from the screen or the store, taken to the nearest allowed count', async () => {
  const cases = [
    [{ width: 1280, height: 900 }, null, 37, 'C2 \u2013 C5 \u00b7 37 keys'],
    [{ width: 1920, height: 1080 }, null, 78, 'C2 \u2013 C8 \u00b7 78 keys'],
    [{ width: 1920, height: 1080 }, '55', 49, 'C2 \u2013 C6 \u00b7 49 keys'],
    [{ width: 1280, height: 900 }, '100', 88, 'C2 \u2013 C9 \u00b7 88 keys'],
  ];
  for (const [screen, stored, count, label] of cases) {
    const storage = stored ? { 'moravox.kbKeys': stored } : {};
    const page = await started({ screen, backend: { storage } });
    assert.equal(await keyCount(page), count, `${screen.width} px, stored ${stored}`);
    assert.equal(await rangeLabel(page), label);
    assert.equal(await page.locator('.key.white .key-name').first().textContent(), 'C2');
    await page.context().close();
  }
  // A small screen starts folded; choosing a count stores it and rebuilds the keys.
  const page = await started({ screen: { width: 1280, height: 700 } });
  assert.ok(await page.locator('.keyboard-wrap.collapsed').count());
  assert.equal(await page.locator('.kb-fold').textContent(), '\u25b8');
  assert.equal(await page.locator('.kb-fold').getAttribute('title'), 'Unfold the keyboard');
  await page.locator('.kb-fold').click();
  await page.locator('.kb-count-select').selectOption('61');
  assert.equal(await keyCount(page), 61);
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.kbKeys')), '61');
  await page.context().close();
});

test('octave limits: at octave 7 with 88 keys, 44 keys up to 127; "+" and "\u2212" stop at the ends', async () => {
  const page = await started({ backend: { storage: { 'moravox.kbKeys': '88' } } });
  for (let i = 0; i < 4; i++) await page.locator('.kb-oct-up').click();
  assert.equal(await keyCount(page), 44);
  assert.deepEqual(await page.evaluate(() => {
    const keys = [...document.querySelectorAll('.piano .key')].map((k) => Number(k.dataset.note));
    return [keys[0], keys.at(-1)];
  }), [84, 127]);
  const offs = (await page.commands('all_notes_off')).length;
  assert.equal(offs, 4, 'each octave change stops the notes');
  await page.locator('.kb-oct-up').click();
  assert.equal((await page.commands('all_notes_off')).length, 4, '"+" at octave 7 does nothing');
  for (let i = 0; i < 8; i++) await page.locator('.kb-oct-down').click();
  assert.equal(await page.evaluate(() => document.querySelector('.piano .key').dataset.note), '0');
  assert.equal((await page.commands('all_notes_off')).length, 11, '"\u2212" at octave 0 does nothing');
  await page.context().close();
});

test('computer keys: the map, octave change with a held key, repeats, modifiers and text fields', async () => {
  const page = await started();
  await page.keyboard.down('KeyA');
  await page.keyboard.down('KeyW');
  await page.keyboard.up('KeyA');
  assert.deepEqual(await notes(page), [['note_on', 36, 0.85], ['note_on', 37, 0.85], ['note_off', 36, null]]);
  await page.clearLog();
  await page.keyboard.press('KeyZ');
  assert.deepEqual(await notes(page), [['note_off', 37, null], ['all_notes_off', null, null]]);
  assert.equal(await page.evaluate(() => document.querySelector('.piano .key').dataset.note), '24');
  await page.keyboard.up('KeyW');
  await page.clearLog();
  await page.keyboard.down('KeyK');
  await page.keyboard.down('KeyK'); // held: the key repeats
  await page.keyboard.down('KeyK');
  await page.keyboard.up('KeyK');
  assert.deepEqual(await notes(page), [['note_on', 36, 0.85], ['note_off', 36, null]]);
  await page.clearLog();
  await page.keyboard.press('Control+KeyA');
  await page.keyboard.press('Alt+KeyS');
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.id = 'field';
    document.querySelector('.footer').append(input);
  });
  await page.locator('#field').focus();
  await page.keyboard.type('asdf');
  assert.equal(await page.locator('#field').inputValue(), 'asdf');
  assert.deepEqual(await notes(page), []);
  await page.locator('#field').evaluate((e) => e.blur());
  // Shift does not matter.
  await page.keyboard.down('Shift');
  await page.keyboard.down('KeyS');
  await page.keyboard.up('KeyS');
  await page.keyboard.up('Shift');
  assert.deepEqual(await notes(page), [['note_on', 26, 0.85], ['note_off', 26, null]]);
  await page.context().close();
});

test('leaving the window stops everything, even with no key held; plugin mode ignores the letter keys', async () => {
  const page = await started();
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  assert.deepEqual(await notes(page), [['all_notes_off', null, null]]);
  await page.context().close();
  const plugin = await started({ backend: { plugin: true } });
  await plugin.keyboard.press('KeyA');
  assert.deepEqual(await notes(plugin), []);
  await plugin.context().close();
});

test('mouse: pressure from the height on the key, sent only when it moves by more than 0.03', async () => {
  const page = await started();
  const box = await page.locator('.piano .key[data-note="36"]').boundingBox();
  const x = box.x + box.width / 2;
  await page.mouse.move(x, box.y + box.height * 0.05);
  await page.mouse.down();
  let sent = await notes(page);
  assert.deepEqual(sent.slice(0, 2), [['note_on', 36, 0.85], ['note_aftertouch', 36, 0.15]]);
  // Small moves first: nothing until the pressure has moved by more than 0.03.
  await page.mouse.move(x, box.y + box.height * 0.17);
  await page.mouse.move(x, box.y + box.height * 0.175);
  assert.equal((await notes(page)).length, 2, 'a resting or barely moving pointer sends nothing');
  for (let i = 4; i <= 19; i++) await page.mouse.move(x, box.y + box.height * (i * 0.05));
  await page.mouse.move(x, box.y + box.height + 30); // below the key: measured on the pressed key
  await page.mouse.up();
  sent = await notes(page);
  const pressures = sent.filter((s) => s[0] === 'note_aftertouch').map((s) => s[2]);
  assert.equal(pressures.at(-1), 1);
  for (let i = 1; i < pressures.length; i++) {
    assert.ok(pressures[i] - pressures[i - 1] > 0.03, `steps of more than 0.03: ${pressures.join(' ')}`);
  }
  assert.deepEqual(sent.at(-1), ['note_off', 36, null]);
  await page.context().close();
});

test('glissando across five keys: each note off before the next note on', async () => {
  const page = await started();
  const whites = [36, 38, 40, 41, 43];
  const centre = async (n) => {
    const b = await page.locator(`.piano .key[data-note="${n}"]`).boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height * 0.85 };
  };
  const first = await centre(whites[0]);
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  for (const n of whites.slice(1)) {
    const c = await centre(n);
    await page.mouse.move(c.x, c.y, { steps: 3 });
  }
  await page.mouse.up();
  const onsOffs = (await notes(page)).filter((s) => s[0] !== 'note_aftertouch').map((s) => `${s[0]} ${s[1]}`);
  const expected = [];
  whites.forEach((n, i) => { if (i) expected.push(`note_off ${whites[i - 1]}`); expected.push(`note_on ${n}`); });
  expected.push('note_off 43');
  assert.deepEqual(onsOffs, expected);
  await page.context().close();
});

test('a failed note_on shows its text; the key stays held until released', async () => {
  const page = await started({ backend: { replies: { note_on: { error: 'audio is not running' } } } });
  await page.keyboard.down('KeyA');
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'audio is not running');
  assert.ok(await page.locator('.piano .key[data-note="36"].on').count());
  await page.keyboard.up('KeyA');
  assert.deepEqual((await notes(page)).at(-1), ['note_off', 36, null]);
  await page.context().close();
});

test('drum labels while the drum box takes GM keys', async () => {
  const page = await started({ backend: { storage: { 'moravox.kbKeys': '61' } } });
  await page.keyboard.down('KeyA');
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('drum-map', { detail: true })));
  assert.deepEqual((await notes(page)).at(-1), ['note_off', 36, null], 'a change releases held notes');
  await page.keyboard.up('KeyA');
  assert.ok(await page.locator('.keyboard-wrap.drum-map').count());
  assert.ok((await rangeLabel(page)).endsWith(' \u00b7 GM drum keys'));
  const key = (n) => page.locator(`.piano .key[data-note="${n}"]`);
  const cases = [[36, '1', 'Bass drum (Vovizozer pad 1) \u2014 GM key 36'], [52, '16', 'Cymbal (Vovizozer pad 16) \u2014 GM key 51'],
    [38, '2', 'Snare drum (Vovizozer pad 2) \u2014 GM key 38'], [81, '6', 'Bongo (Vovizozer pad 6) \u2014 GM key 77']];
  for (const [n, label, help] of cases) {
    assert.equal(await key(n).locator('.drum-label').textContent(), label, String(n));
    assert.equal(await key(n).getAttribute('title'), help);
  }
  assert.equal(await key(82).locator('.drum-label').count(), 0);
  assert.equal(await page.locator('.piano .key.drum').count(), 81 - 36 + 1);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('drum-map', { detail: false })));
  assert.equal(await page.locator('.piano .key.drum').count(), 0);
  await page.context().close();
});

test('MIDI lights: a note on screen lights, one off screen changes nothing; notes-off clears', async () => {
  const page = await started();
  await page.evaluate(() => window.__emit('midi-note', { note: 60, on: true }));
  await page.evaluate(() => window.__emit('midi-note', { note: 20, on: true }));
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.piano .key.on')].map((k) => k.dataset.note)), ['60']);
  assert.equal(await page.locator('.piano .key[data-note="60"] .key-name').textContent(), 'C4');
  assert.deepEqual(await notes(page), [], 'lights send nothing');
  await page.keyboard.down('KeyA');
  await page.evaluate(() => window.__emit('midi-notes-off', null));
  assert.equal(await page.locator('.piano .key.on').count(), 0);
  assert.deepEqual((await notes(page)).map((s) => `${s[0]} ${s[1]}`), ['note_on 36', 'note_off 36']);
  await page.keyboard.up('KeyA');
  await page.context().close();
});

test('wheels: the pitch wheel springs back and says so, the mod wheel stays', async () => {
  const page = await started();
  const slots = page.locator('.wheel-slot');
  const wheel = async (i, frac) => {
    const b = await slots.nth(i).boundingBox();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height * (1 - frac));
    await page.mouse.down();
    await page.mouse.move(b.x + b.width / 2, b.y - 20, { steps: 3 });
    await page.mouse.up();
  };
  await wheel(0, 0.75);
  const bends = (await page.commands('set_pitch_bend')).map((c) => c.args.bend);
  assert.ok(Math.abs(bends[0] - 0.5) < 0.03, `first bend ${bends[0]}`);
  assert.equal(bends.at(-2), 1, 'dragged past the top');
  assert.equal(bends.at(-1), 0, 'released: back to the centre');
  await wheel(1, 0.25);
  const mods = (await page.commands('set_mod_wheel')).map((c) => c.args.value);
  assert.equal(mods.at(-1), 1, 'released: nothing more');
  const cap = await page.locator('.wheel-cap').nth(1).boundingBox();
  const slot = await slots.nth(1).boundingBox();
  assert.ok(Math.abs(cap.y - slot.y) < 2.5, 'the cap touches the top at 1');
  await page.context().close();
});
