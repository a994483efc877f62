// The audio side of the page: the Settings dialog's rows and apply order, the settings
// restored at start, the spectrum's analysis and polling, and the shared meters poll.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  bandLayout, bandHeights, spectrumDb, SpectrumState, SPECTRUM_MODES, bufferChoices, rateChoices, FFT_SIZE,
} from '../src/audio-panels.js';
import { openBrowser, openPage, pageStarted } from './support/browser.js';

function sine(freq, frames, rate = 48000, amp = 0.5) {
  const out = new Array(frames * 2);
  for (let n = 0; n < frames; ++n) {
    const v = amp * Math.sin((2 * Math.PI * freq * n) / rate);
    out[2 * n] = v;
    out[2 * n + 1] = v;
  }
  return out;
}

test('band layouts per mode', () => {
  const counts = { 0: 64, 1: 240, 2: 121, 3: 81, 4: 61, 5: 41, 6: 31, 7: 21, 8: 11, 10: 220, 11: 160 };
  for (const { id } of SPECTRUM_MODES) {
    const bands = bandLayout(id, 48000);
    assert.equal(bands.length, counts[id], `mode ${id}`);
    for (const b of bands) {
      assert.ok(b.hi > 20 && b.lo < 20000, `mode ${id}: ${b.lo}..${b.hi} overlaps the audible range`);
      assert.ok(b.first >= 1 && b.last <= 2047 && b.first <= b.last);
    }
  }
  // Evenly spaced in log frequency from 20 Hz to 20 kHz.
  const bars = bandLayout(0, 48000);
  assert.equal(bars[0].lo, 20);
  assert.ok(Math.abs(bars[63].hi - 20000) < 1e-6);
  assert.ok(Math.abs(bars[1].lo / bars[0].lo - bars[40].hi / bars[40].lo) < 1e-9);
  // Octave bands are centred on 1 kHz with edges half a band either side.
  const octave = bandLayout(8, 48000);
  const k1 = octave.find((b) => b.lo < 1000 && b.hi > 1000);
  assert.ok(Math.abs(k1.lo - 1000 / Math.SQRT2) < 1e-9 && Math.abs(k1.hi - 1000 * Math.SQRT2) < 1e-9);
  // Bins follow the rate: floor of the low edge, ceiling of the high edge over the bin width.
  const at441 = bandLayout(8, 44100).find((b) => b.lo < 1000 && b.hi > 1000);
  const bw = 44100 / FFT_SIZE;
  assert.deepEqual([at441.first, at441.last], [Math.floor(k1.lo / bw), Math.ceil(k1.hi / bw)]);
});

test('a 1 kHz sine peaks in the band that holds 1 kHz, in every mode', () => {
  const db = spectrumDb(sine(1000, FFT_SIZE));
  // A 0.5 sine reads about -6 dB at its bin with this scaling.
  assert.ok(Math.max(...db) > -8 && Math.max(...db) < -5, String(Math.max(...db)));
  for (const { id } of SPECTRUM_MODES) {
    const bands = bandLayout(id, 48000);
    const heights = bandHeights(db, bands);
    const top = Math.max(...heights);
    const holding = bands.map((b, i) => (b.lo <= 1000 && 1000 <= b.hi ? heights[i] : -1));
    assert.equal(Math.max(...holding), top, `mode ${id}`);
    // and far bands stay low
    const far = bands.findIndex((b) => b.lo > 4000);
    assert.ok(heights[far] < top - 0.3, `mode ${id}`);
  }
  // Silence sits on the floor; a reply shorter than the transform is not analysed.
  assert.ok(bandHeights(spectrumDb(new Array(FFT_SIZE * 2).fill(0)), bandLayout(0, 48000)).every((v) => v === 0));
  assert.equal(spectrumDb(sine(1000, 2000)), null);
  // Only the last 4,096 frames count.
  const longer = [...sine(5000, 1000), ...sine(1000, FFT_SIZE)];
  assert.deepEqual([...spectrumDb(longer)], [...db]);
});

test('the spectrum between replies: counter, short replies, no device, failures, falling and holds', () => {
  const s = new SpectrumState(0);
  assert.equal(s.take({ frames: 0, sampleRate: 0, samples: [] }, 0), true);
  assert.equal(s.message, 'no audio device');
  assert.equal(s.take({ frames: 5000, sampleRate: 48000, samples: sine(1000, FFT_SIZE) }, 1), true);
  assert.equal(s.message, '');
  const i = s.heights.indexOf(Math.max(...s.heights));
  const peak = s.heights[i];
  assert.ok(peak > 0.9);
  // The same counter, or no samples: nothing changes.
  assert.equal(s.take({ frames: 5000, sampleRate: 48000, samples: sine(200, FFT_SIZE) }, 1.04), false);
  assert.equal(s.take({ frames: 6000, sampleRate: 48000, samples: [] }, 1.04), false);
  // A reply of 2,000 frames leaves the drawing as it was.
  const before = [...s.heights];
  assert.equal(s.take({ frames: 7000, sampleRate: 48000, samples: sine(200, 2000) }, 1.08), false);
  assert.deepEqual(s.heights, before);
  // Silence: heights fall as 0.78 old + 0.22 new, the hold by 0.35 per second (steps capped at 0.25 s).
  s.take({ frames: 8000, sampleRate: 48000, samples: new Array(FFT_SIZE * 2).fill(0) }, 2);
  assert.ok(Math.abs(s.heights[i] - 0.78 * peak) < 1e-12);
  assert.ok(Math.abs(s.holds[i] - (peak - 0.35 * 0.25)) < 1e-12);
  s.take({ frames: 9000, sampleRate: 48000, samples: new Array(FFT_SIZE * 2).fill(0) }, 2.1);
  assert.ok(Math.abs(s.holds[i] - (peak - 0.35 * 0.35)) < 1e-12);
  assert.ok(s.holds.every((v, k) => v >= s.heights[k]));
  // More than three failures in a row.
  for (let k = 0; k < 3; ++k) s.failed();
  assert.equal(s.message, '');
  s.failed();
  assert.equal(s.message, 'audio unavailable');
  // A new mode, or a new rate, lays the bands out anew with nothing held.
  s.setMode(8);
  assert.equal(s.heights.length, 11);
  assert.ok(s.heights.every((v) => v === 0) && s.holds.every((v) => v === 0));
  s.take({ frames: 10000, sampleRate: 44100, samples: sine(1000, FFT_SIZE, 44100) }, 3);
  assert.equal(s.sampleRate, 44100);
  assert.deepEqual(s.bands, bandLayout(8, 44100));
});

test('rate and buffer choices', () => {
  const labels = (list) => list.map((c) => c.label);
  assert.deepEqual(labels(bufferChoices({ bufferMin: 64, bufferMax: 1024, defaultRate: 48000 })),
    ['Default', '64 samples (1.3 ms)', '128 samples (2.7 ms)', '256 samples (5.3 ms)', '512 samples (10.7 ms)',
      '1024 samples (21.3 ms)']);
  assert.deepEqual(labels(bufferChoices({ bufferMin: null, bufferMax: null, defaultRate: 48000 })), ['Default']);
  assert.deepEqual(labels(bufferChoices({ bufferMin: 16, bufferMax: null })), ['Default']);
  assert.deepEqual(labels(bufferChoices(null)), ['Default']);
  // The duration at the device's rate, else the running rate, else 48 kHz.
  assert.equal(bufferChoices({ bufferMin: 1, bufferMax: 40, defaultRate: 0 }, 32000)[1].label, '32 samples (1.0 ms)');
  assert.equal(bufferChoices({ bufferMin: 4096, bufferMax: 1e9 })[1].label, '4096 samples (85.3 ms)');
  assert.deepEqual(bufferChoices({ bufferMin: 4096, bufferMax: 1e9 }).map((c) => c.value), [null, 4096]);
  assert.deepEqual(labels(rateChoices({ rates: [44100, 48000, 96000] })), ['Default', '44.1 kHz', '48.0 kHz', '96.0 kHz']);
  assert.deepEqual(rateChoices({}).map((c) => c.value), [null]);
});

// ---- in the browser ----------------------------------------------------------------------

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const BACKEND = {
  list_audio_devices: ['default', 'hw:USB'],
  list_midi_inputs: ['KeyStep:KeyStep MIDI 1 24:0'],
  audio_status: { running: true, device: 'default', sampleRate: 48000, bufferFrames: 0, frames: 9, peak: 0, error: null,
    midi: { inputs: [], device: 'KeyStep:KeyStep MIDI 1 24:0' } },
  set_audio_device: null, set_audio_config: null, set_midi_input: null,
};

async function dialogPage({ replies = {}, storage = {} } = {}) {
  const page = await openPage(env, { path: '/test/fixtures/kit.html',
    backend: { replies: { ...BACKEND, ...replies }, storage } });
  await page.waitForFunction(() => window.kitReady === true);
  await page.evaluate(async (fixed) => {
    // Per device (a function reply cannot travel in the backend's options).
    if (!fixed) {
      window.__replies.audio_options = (a) => (a.device === 'hw:USB'
        ? { rates: [44100], defaultRate: 44100, bufferMin: 128, bufferMax: 256 }
        : { rates: [44100, 48000], defaultRate: 48000, bufferMin: 64, bufferMax: 1024 });
    }
    window.audio = await import('/src/audio-panels.js');
    window.dlg = window.audio.openSettingsDialog();
    await window.dlg.ready;
  }, 'audio_options' in replies);
  page.options = (sel) => page.locator(`.settings-dialog ${sel} option`).allTextContents();
  page.selected = (sel) => page.locator(`.settings-dialog ${sel}`).evaluate((s) => s.options[s.selectedIndex].textContent);
  page.invoked = async () => (await page.log()).filter((e) => e.kind === 'invoke').map((e) => [e.name, e.args]);
  return page;
}

const APPLIED = ['set_audio_device', 'set_audio_config', 'set_midi_input'];

test('Settings dialog: rows, preselection, options per output, and applying in order', async () => {
  const page = await dialogPage({ storage: { 'moravox.streamPrefs': JSON.stringify({ sampleRate: 48000, bufferFrames: 256 }) } });
  assert.deepEqual(await page.options('.audio-output'), ['default', 'hw:USB']);
  assert.equal(await page.selected('.audio-output'), 'default');
  assert.deepEqual(await page.options('.audio-rate'), ['Default', '44.1 kHz', '48.0 kHz']);
  assert.equal(await page.selected('.audio-rate'), '48.0 kHz');
  assert.equal((await page.options('.audio-buffer')).length, 6);
  assert.equal(await page.selected('.audio-buffer'), '256 samples (5.3 ms)');
  assert.equal(await page.selected('.midi-input'), 'KeyStep:KeyStep MIDI 1 24:0');
  assert.deepEqual((await page.invoked()).filter(([n]) => n === 'audio_options'), [['audio_options', { device: 'default' }]]);
  const help = await page.locator('.audio-buffer').evaluate((el) => el.dataset.help ?? el.title);
  assert.match(help, /^Smaller buffers lower the delay/);

  // Applying without a change of rate or buffer: no set_audio_config.
  await page.locator('.settings-dialog .primary').click();
  await page.waitForFunction(() => !document.querySelector('.settings-dialog'));
  assert.deepEqual((await page.invoked()).filter(([n]) => APPLIED.includes(n)),
    [['set_audio_device', { name: 'default' }], ['set_midi_input', { name: 'KeyStep:KeyStep MIDI 1 24:0' }]]);
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.audioDevice')), '"default"');
  await page.context().close();

  // Another output fetches its options; its lists do not hold the stored choices: "Default".
  const other = await dialogPage({ storage: { 'moravox.streamPrefs': JSON.stringify({ sampleRate: 48000, bufferFrames: 512 }) } });
  await other.locator('.audio-output').selectOption({ label: 'hw:USB' });
  await other.waitForFunction(() => document.querySelector('.audio-rate').options.length === 2);
  assert.deepEqual(await other.options('.audio-buffer'), ['Default', '128 samples (2.9 ms)', '256 samples (5.8 ms)']);
  assert.equal(await other.selected('.audio-rate'), 'Default');
  await other.locator('.audio-buffer').selectOption({ label: '128 samples (2.9 ms)' });
  await other.evaluate(() => window.kit.bridge.attachStatusLine(document.querySelector('.status-line')));
  await other.locator('.settings-dialog .primary').click();
  await other.waitForFunction(() => !document.querySelector('.settings-dialog'));
  assert.deepEqual((await other.invoked()).filter(([n]) => APPLIED.includes(n)), [
    ['set_audio_device', { name: 'hw:USB' }], ['set_audio_config', { sampleRate: null, bufferFrames: 128 }],
    ['set_midi_input', { name: 'KeyStep:KeyStep MIDI 1 24:0' }]]);
  assert.deepEqual(await other.evaluate(() => JSON.parse(localStorage.getItem('moravox.streamPrefs'))),
    { sampleRate: null, bufferFrames: 128 });
  await other.context().close();
});

test('Settings dialog: failures shown and nothing stored; empty lists show "None found" and send nothing', async () => {
  const page = await dialogPage({ replies: {
    set_audio_device: { error: 'audio output not found: hw:USB' },
    set_audio_config: { error: 'could not open the output' },
    set_midi_input: { error: 'no such port' },
  } });
  await page.locator('.audio-buffer').selectOption({ index: 1 });
  await page.locator('.settings-dialog .primary').click();
  await page.waitForFunction(() => !document.querySelector('.settings-dialog'));
  assert.equal(await page.locator('.status-line').textContent(), 'could not open the output');
  for (const key of ['audioDevice', 'streamPrefs', 'midiInput']) {
    assert.equal(await page.evaluate((k) => localStorage.getItem(`moravox.${k}`), key), null, key);
  }
  await page.context().close();

  const empty = await dialogPage({ replies: { list_audio_devices: [], list_midi_inputs: { error: 'no sequencer' },
    audio_status: { error: 'x' }, audio_options: { error: 'no device' } } });
  assert.deepEqual(await empty.options('.audio-output'), ['None found']);
  assert.deepEqual(await empty.options('.midi-input'), ['None found']);
  assert.deepEqual(await empty.options('.audio-buffer'), ['Default']);
  await empty.locator('.settings-dialog .primary').click();
  await empty.waitForFunction(() => !document.querySelector('.settings-dialog'));
  assert.deepEqual((await empty.invoked()).filter(([n]) => APPLIED.includes(n)), []);
  await empty.context().close();
});

test('the stored audio choices are applied again at start, in order', async () => {
  const page = await openPage(env, { backend: { replies: BACKEND, storage: {
    'moravox.audioDevice': '"hw:USB"', 'moravox.streamPrefs': '{"sampleRate":null,"bufferFrames":256}',
    'moravox.midiInput': '"KeyStep:KeyStep MIDI 1 24:0"' } } });
  await pageStarted(page);
  const applied = (await page.log()).filter((e) => APPLIED.includes(e.name)).map((e) => [e.name, e.args]);
  assert.deepEqual(applied, [['set_audio_device', { name: 'hw:USB' }],
    ['set_audio_config', { sampleRate: null, bufferFrames: 256 }], ['set_midi_input', { name: 'KeyStep:KeyStep MIDI 1 24:0' }]]);
  await page.context().close();
  // Both preferences null: no set_audio_config.
  const none = await openPage(env, { backend: { replies: BACKEND, storage: {
    'moravox.streamPrefs': '{"sampleRate":null,"bufferFrames":null}' } } });
  await pageStarted(none);
  assert.deepEqual((await none.log()).filter((e) => APPLIED.includes(e.name)), []);
  await none.context().close();
});

test('the spectrum polls the scope with the last counter, shows its mode and rate, and keeps its choices', async () => {
  const page = await openPage(env, { path: '/test/fixtures/kit.html', backend: { replies: { audio_scope: null } } });
  await page.waitForFunction(() => window.kitReady === true);
  await page.evaluate(async (samples) => {
    let counter = 0;
    window.__replies.audio_scope = () => { counter += 4096; return { frames: counter, sampleRate: 48000, samples }; };
    const audio = await import('/src/audio-panels.js');
    window.display = await audio.createSpectrumDisplay();
    document.getElementById('host').append(window.display);
  }, sine(1000, FFT_SIZE));
  await page.waitForFunction(() => window.display.spectrum.since >= 8192);
  const calls = (await page.commands('audio_scope')).map((c) => c.args);
  assert.deepEqual(calls[0], { frames: 4096, since: null });
  assert.equal(calls[1].since, 4096);
  assert.equal(await page.locator('.spectrum-caption').textContent(), 'Bars \u00b7 48.0 kHz');
  await page.locator('.spectrum-mode').selectOption('8');
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.specMode')), '8');
  assert.match(await page.locator('.spectrum-caption').textContent(), /^Octave bands/);
  await page.locator('.spectrum-style').selectOption('radar');
  await page.locator('.spectrum-toggle', { hasText: 'VU' }).click();
  await page.locator('.spectrum-toggle', { hasText: 'PK' }).click();
  assert.deepEqual(await page.evaluate(() => ['specStyle', 'specVu', 'specPeaks'].map((k) => localStorage.getItem(`moravox.${k}`))),
    ['"radar"', 'true', 'false']);
  // Failures: more than three in a row say so.
  await page.evaluate(() => { window.__replies.audio_scope = { error: 'gone' }; });
  await page.waitForFunction(() => document.querySelector('.spectrum-note').textContent === 'audio unavailable');
  assert.equal(page.errors.length, 0, page.errors.join('\n'));
  await page.evaluate(() => window.display.stop());
  await page.context().close();
});

test('the meters poll runs while it has subscribers and stops without them', async () => {
  const page = await openPage(env, { path: '/test/fixtures/kit.html', backend: { replies: { meters: { osc: [0.5] } } } });
  await page.waitForFunction(() => window.kitReady === true);
  const result = await page.evaluate(async () => {
    const audio = await import('/src/audio-panels.js');
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    const got = { a: 0, b: 0 };
    audio.onMeters(() => { got.a += 1; return got.a < 3; });
    audio.onMeters((reply) => { got.b += 1; return reply.osc[0] === 0.5 && got.b < 6; });
    const running = audio.metersPolling();
    await wait(60 * 9);
    const stopped = !audio.metersPolling();
    const callsThen = window.__log.filter((e) => e.name === 'meters').length;
    await wait(200);
    const callsLater = window.__log.filter((e) => e.name === 'meters').length;
    audio.onMeters(() => false);
    const again = audio.metersPolling();
    await wait(150);
    return { got, running, stopped, callsThen, callsLater, again, end: audio.metersPolling() };
  });
  assert.deepEqual(result.got, { a: 3, b: 6 });
  assert.equal(result.running, true);
  assert.equal(result.stopped, true);
  assert.equal(result.callsLater, result.callsThen);
  assert.equal(result.again, true);
  assert.equal(result.end, false);
  await page.context().close();
});

test('Settings dialog: the view settings preview while open, Apply stores them, closing otherwise undoes them', async () => {
  const page = await dialogPage();
  const state = () => page.evaluate(async () => {
    const help = await import('/src/help.js');
    const controls = await import('/src/controls.js');
    return { tips: help.tooltipsEnabled(), glow: controls.glowSettings().size, stored: localStorage.getItem('moravox.tooltips') };
  });
  await page.locator('.setting-tooltips').uncheck();
  await page.locator('.setting-glow-size').selectOption('small');
  assert.deepEqual(await state(), { tips: false, glow: 'small', stored: null });
  await page.keyboard.press('Escape');
  assert.deepEqual(await state(), { tips: true, glow: 'soft', stored: null });
  await page.evaluate(async () => { window.dlg = window.audio.openSettingsDialog(); await window.dlg.ready; });
  await page.locator('.setting-tooltips').uncheck();
  await page.locator('.settings-dialog .primary').click();
  await page.waitForFunction(() => !document.querySelector('.settings-dialog'));
  assert.deepEqual(await state(), { tips: false, glow: 'soft', stored: 'false' });
  await page.context().close();
});
