// The real program under a virtual display, driven through WebKitWebDriver: a SoundFont
// piano chosen on oscillator 1 through the SoundFont browser and played on the on-screen
// keyboard is heard in the ALSA file output, and a wavetable chosen through the wavetable
// browser changes the spectrum of what is heard.
//
//   node sources-driver.mjs PROGRAM [SOUNDFONT]
//
// SOUNDFONT defaults to Debian's TimGM6mb.sf2. Exits 0 on success, 1 on a failure and 77
// (a skip for ctest) only when WebKitWebDriver or xvfb-run is missing here.
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  fail, leftChannel, middleKey, runCheck, showAtFullSize, sizeOf, sleep, startCapture,
} from './driver-kit.mjs';

const RATE = 48000;
const soundFont = process.argv[3] ?? '/usr/share/sounds/sf2/TimGM6mb.sf2';

const peakOf = (x) => x.reduce((m, v) => Math.max(m, Math.abs(v)), 0);

// Magnitudes of a Hann-windowed radix-2 FFT of x (its length a power of two).
function spectrum(x) {
  const n = x.length;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < n; ++i) re[i] = x[i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1)));
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) { [re[i], re[j]] = [re[j], re[i]]; [im[i], im[j]] = [im[j], im[i]]; }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const a = (-2 * Math.PI) / len;
    for (let i = 0; i < n; i += len) {
      for (let k = 0; k < len / 2; ++k) {
        const wr = Math.cos(a * k);
        const wi = Math.sin(a * k);
        const xr = re[i + k + len / 2] * wr - im[i + k + len / 2] * wi;
        const xi = re[i + k + len / 2] * wi + im[i + k + len / 2] * wr;
        re[i + k + len / 2] = re[i + k] - xr; im[i + k + len / 2] = im[i + k] - xi;
        re[i + k] += xr; im[i + k] += xi;
      }
    }
  }
  return Array.from({ length: n / 2 }, (_, k) => Math.hypot(re[k], im[k]));
}

// The share of the energy in each of 24 bands spaced evenly in log frequency, 60 Hz to 16 kHz.
function bandShares(x) {
  const mag = spectrum(x);
  const bands = new Float64Array(24);
  const lo = Math.log(60);
  const hi = Math.log(16000);
  for (let k = 1; k < mag.length; ++k) {
    const f = (k * RATE) / (2 * mag.length);
    if (f < 60 || f >= 16000) continue;
    bands[Math.floor(((Math.log(f) - lo) / (hi - lo)) * 24)] += mag[k] * mag[k];
  }
  const total = bands.reduce((s, v) => s + v, 0) || 1;
  return [...bands].map((v) => v / total);
}

// Half the summed difference of two band shares: 0 for the same balance, 1 for none shared.
const distance = (a, b) => a.reduce((s, v, i) => s + Math.abs(v - b[i]), 0) / 2;

// Holds middle C on the on-screen keyboard and answers the captured sound of the note: a
// window of 8192 frames a little after its onset, and the peak of all that was captured.
async function playNote(s, wav, label) {
  await sleep(300);
  const from = sizeOf(wav);
  const { x, y } = await middleKey(s);
  await s.press(x, y, 500);
  let samples = new Float32Array(0);
  for (let i = 0; i < 150; ++i) {
    samples = leftChannel(wav, from);
    if (peakOf(samples) >= 0.01) break;
    await sleep(100);
  }
  const peak = peakOf(samples);
  const onset = samples.findIndex((v) => Math.abs(v) >= 0.01);
  const start = Math.max(0, onset) + 2048;
  const window = samples.length >= start + 8192 ? samples.subarray(start, start + 8192) : null;
  console.log(`sources-driver: ${label}: peak ${peak.toFixed(4)} over ${samples.length} frames`);
  return { peak, shares: window ? bandShares(window) : null };
}

const before = () => {
  if (!existsSync(soundFont)) fail(`no SoundFont at ${soundFont} (tools/install-deps.sh installs it)`);
};

await runCheck({ name: 'sources-driver', prefix: 'moravox-sources-', before }, async (s, { dir, wav }) => {
  await showAtFullSize(s);

  // The SoundFont folder: a folder of this run's own holding the one file, set by path.
  const fonts = join(dir, 'fonts');
  mkdirSync(fonts);
  copyFileSync(soundFont, join(fonts, soundFont.split('/').pop()));
  const set = await s.invoke('soundfont_set_folder', { path: fonts });
  if (set.error) fail(`soundfont_set_folder: ${set.error}`);

  await startCapture(s, wav, RATE);

  // The SoundFont browser of oscillator 1: its first preset of bank 0, program 0, kept with OK.
  await s.script(`[...document.querySelectorAll('.osc-strip')[0].querySelectorAll('.osc-src-key')]
    .find((k) => k.textContent === 'SF').click();`);
  await s.waitFor('the SoundFont browser\'s presets', "document.querySelector('.sf-browser .sf-preset')");
  const chosen = await s.script(`
    const rows = [...document.querySelectorAll('.sf-browser .sf-preset')];
    const row = rows.find((r) => r.dataset.ref.endsWith('|0:0')) ?? rows[0];
    row.click();
    return { ref: row.dataset.ref, name: row.querySelector('.sf-preset-name').textContent };`);
  await s.waitFor('the preset on oscillator 1',
    `document.querySelectorAll('.osc-strip')[0].querySelector('.osc-wt-label').textContent === ${JSON.stringify(chosen.name)}`);
  await s.script("document.querySelector('.sf-browser .primary').click();");
  const params = (await s.invoke('get_params', {})).value;
  if (params?.oscs?.[0]?.source !== chosen.ref) fail(`oscillator 1 plays ${params?.oscs?.[0]?.source}, not ${chosen.ref}`);
  const piano = await playNote(s, wav, `${chosen.name} (${chosen.ref})`);
  if (piano.peak < 0.01) fail('the SoundFont preset stayed silent');
  if (!piano.shares) fail('too little sound was captured for a spectrum');

  // The wavetable browser of oscillator 1: an entry of the second group, kept with Apply.
  await s.script(`[...document.querySelectorAll('.osc-strip')[0].querySelectorAll('.osc-src-key')]
    .find((k) => k.textContent === 'WT').click();`);
  await s.waitFor('the wavetable browser\'s entries', "document.querySelector('.wt-browser .wt-entry')");
  const entry = await s.script(`
    const entries = [...document.querySelectorAll('.wt-browser .wt-entry')];
    const e = entries[Math.min(3, entries.length - 1)];
    e.click();
    return { index: e.dataset.index, name: e.querySelector('.wt-entry-name').textContent };`);
  await s.waitFor('the audition', "document.querySelector('.wt-browser .wt-entry.marked')");
  await s.script("document.querySelector('.wt-browser .primary').click();");
  const after = (await s.invoke('get_params', {})).value;
  if (after?.oscs?.[0]?.source !== `wt:${entry.index}`) fail(`oscillator 1 plays ${after?.oscs?.[0]?.source} after Apply`);
  const table = await playNote(s, wav, `wavetable ${entry.name} (wt:${entry.index})`);
  if (table.peak < 0.01) fail('the wavetable stayed silent');
  if (!table.shares) fail('too little sound was captured for a spectrum');
  const d = distance(piano.shares, table.shares);
  console.log(`sources-driver: spectrum distance between the two ${d.toFixed(3)}`);
  if (d < 0.1) fail('the wavetable did not change the captured spectrum');
});
