// The real program under a virtual display, driven through WebKitWebDriver: a SoundFont
// piano chosen on oscillator 1 through the SoundFont browser and played on the on-screen
// keyboard is heard in the ALSA file output, and a wavetable chosen through the wavetable
// browser changes the spectrum of what is heard.
//
//   node sources-driver.mjs PROGRAM [SOUNDFONT]
//
// SOUNDFONT defaults to Debian's TimGM6mb.sf2. Exits 0 on success, 1 on a failure and 77
// (a skip for ctest) only when WebKitWebDriver or xvfb-run is missing here.
import { spawn } from 'node:child_process';
import {
  closeSync, copyFileSync, existsSync, fstatSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readSync,
  rmSync, statSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const SKIP = 77;
const RATE = 48000;
const program = process.argv[2];
const soundFont = process.argv[3] ?? '/usr/share/sounds/sf2/TimGM6mb.sf2';
if (!program || !existsSync(program)) {
  console.error(`sources-driver: no program at ${program ?? '(none given)'}`);
  process.exit(1);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fail = (why) => { throw new Error(why); };
const onPath = (name) => (process.env.PATH ?? '').split(':').some((d) => d && existsSync(join(d, name)));
const sizeOf = (file) => (existsSync(file) ? statSync(file).size : 0);

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
  });
}

// The left channel of the 16-bit stereo frames between two byte offsets, as floats.
function leftChannel(wav, from, to) {
  const fd = openSync(wav, 'r');
  try {
    const end = Math.min(to ?? fstatSync(fd).size, fstatSync(fd).size);
    const start = from - (from % 4);
    const bytes = Buffer.alloc(Math.max(0, end - start));
    let got = 0;
    while (got < bytes.length) {
      const n = readSync(fd, bytes, got, bytes.length - got, start + got);
      if (n <= 0) break;
      got += n;
    }
    const out = new Float32Array(Math.floor(got / 4));
    for (let i = 0; i < out.length; ++i) out[i] = bytes.readInt16LE(i * 4) / 32768;
    return out;
  } finally {
    closeSync(fd);
  }
}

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

function descendants(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch { /* gone */ }
  }
  const found = [];
  const walk = (pid) => { for (const c of children.get(pid) ?? []) { found.push(c); walk(c); } };
  walk(root);
  return found;
}

const dir = mkdtempSync(join(tmpdir(), 'moravox-sources-'));
const wav = join(dir, 'out.wav');
writeFileSync(join(dir, 'asound.conf'),
  'pcm.!default {\n  type plug\n  slave { pcm "capture" format S16_LE }\n}\n' +
  `pcm.capture {\n  type file\n  slave.pcm "null"\n  file "${wav}"\n  format "wav"\n}\n`);

let driver = null;
let base = '';
let session = null;

async function call(method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(30000),
  });
  const reply = await response.json();
  if (!response.ok) fail(`${method} ${path}: ${reply?.value?.error ?? response.status}: ${reply?.value?.message ?? ''}`);
  return reply.value;
}

const script = (body, args = []) => call('POST', `/session/${session}/execute/sync`, { script: body, args });
const asyncScript = (body, args = []) => call('POST', `/session/${session}/execute/async`, { script: body, args });
const invoke = (name, args) => asyncScript(`
  const done = arguments[arguments.length - 1];
  window.webkit.messageHandlers.moravox.postMessage({ kind: 'invoke', name: arguments[0], args: arguments[1] })
    .then((value) => done({ value }), (e) => done({ error: String(e && e.message ? e.message : e) }));
`, [name, args]);

async function waitFor(what, expression, tries = 200) {
  for (let i = 0; i < tries; ++i) {
    if (await script(`return !!(${expression});`)) return;
    await sleep(100);
  }
  fail(`timed out waiting for ${what}`);
}

async function startDriver() {
  if (!onPath('WebKitWebDriver')) return 'WebKitWebDriver is not installed (package webkit2gtk-driver)';
  if (!onPath('xvfb-run') || !onPath('dbus-run-session')) return 'xvfb-run or dbus-run-session is missing';
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  const display = String(100 + Math.floor(Math.random() * 800));
  driver = spawn('xvfb-run', ['-a', '-n', display, '-s', '-screen 0 1600x1200x24', 'dbus-run-session', '--',
    'WebKitWebDriver', `--port=${port}`, '--host=local'], {
    env: { ...process.env, ALSA_CONFIG_PATH: `/usr/share/alsa/alsa.conf:${join(dir, 'asound.conf')}`,
      MORAVOX_DATA_DIR: join(dir, 'data') },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  let stderr = '';
  driver.stderr.on('data', (chunk) => { stderr += chunk; });
  let exited = false;
  driver.once('exit', () => { exited = true; });
  for (let i = 0; i < 100 && !exited; ++i) {
    try {
      const status = await (await fetch(`${base}/status`, { signal: AbortSignal.timeout(1000) })).json();
      if (status?.value?.ready !== undefined) return null;
    } catch { /* not listening yet */ }
    await sleep(100);
  }
  return `WebKitWebDriver did not start${stderr ? `: ${stderr.trim()}` : ''}`;
}

async function stopDriver() {
  if (!driver) return;
  const started = descendants(driver.pid);
  try { process.kill(-driver.pid, 'SIGTERM'); } catch { /* gone */ }
  await sleep(500);
  for (const pid of [driver.pid, ...started]) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* ended already */ }
  }
}

// Holds middle C on the on-screen keyboard and answers the captured sound of the note: a
// window of 8192 frames a little after its onset, and the peak of all that was captured.
async function playNote(label) {
  await sleep(300);
  const from = sizeOf(wav);
  const { x, y } = await script(`
    const keys = [...document.querySelectorAll('.piano .key[data-note]')];
    const middle = keys.find((k) => k.dataset.note === '60') ?? keys[Math.floor(keys.length / 2)];
    middle.scrollIntoView({ block: 'center', inline: 'center' });
    const r = middle.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height * 0.8) };
  `);
  await call('POST', `/session/${session}/actions`, {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', origin: 'viewport', x, y },
      { type: 'pointerDown', button: 0 }, { type: 'pause', duration: 500 }, { type: 'pointerUp', button: 0 }] }],
  });
  await call('DELETE', `/session/${session}/actions`);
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

async function main() {
  if (!existsSync(soundFont)) fail(`no SoundFont at ${soundFont} (tools/install-deps.sh installs it)`);
  const notStarted = await startDriver();
  if (notStarted) { console.log(`sources-driver: skipped: ${notStarted}`); return SKIP; }
  const created = await call('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
  });
  session = created.sessionId;
  await waitFor('the on-screen keyboard', "document.querySelectorAll('.piano .key[data-note]').length", 300);
  await script(`localStorage.setItem('moravox.zoom', '1');
    localStorage.setItem('moravox.zoomDefaultMigrated', 'true');
    setTimeout(() => location.reload(), 0);`);
  await sleep(500);
  await waitFor('the on-screen keyboard after the reload', "document.querySelectorAll('.piano .key[data-note]').length", 300);

  // The SoundFont folder: a folder of this run's own holding the one file, set by path.
  const fonts = join(dir, 'fonts');
  mkdirSync(fonts);
  copyFileSync(soundFont, join(fonts, soundFont.split('/').pop()));
  const set = await invoke('soundfont_set_folder', { path: fonts });
  if (set.error) fail(`soundfont_set_folder: ${set.error}`);

  const configured = await invoke('set_audio_config', { sampleRate: RATE, bufferFrames: 256 });
  if (configured.error) fail(`set_audio_config: ${configured.error}`);
  let running = false;
  for (let i = 0; i < 300 && !running; ++i) {
    const status = (await invoke('audio_status', {})).value;
    running = status?.running === true && status.bufferFrames === 256 && status.frames > 0;
    if (!running) await sleep(50);
  }
  if (!running) fail('the output did not restart with the test\'s buffer size');
  let grown = false;
  for (let i = 0, last = sizeOf(wav); i < 200 && !grown; ++i) {
    await sleep(100);
    const now = sizeOf(wav);
    grown = now > last && now > RATE * 4;
    last = now;
  }
  if (!grown) fail('the program wrote no audio output');

  // The SoundFont browser of oscillator 1: its first preset of bank 0, program 0, kept with OK.
  await script(`[...document.querySelectorAll('.osc-strip')[0].querySelectorAll('.osc-src-key')]
    .find((k) => k.textContent === 'SF').click();`);
  await waitFor('the SoundFont browser\'s presets', "document.querySelector('.sf-browser .sf-preset')");
  const chosen = await script(`
    const rows = [...document.querySelectorAll('.sf-browser .sf-preset')];
    const row = rows.find((r) => r.dataset.ref.endsWith('|0:0')) ?? rows[0];
    row.click();
    return { ref: row.dataset.ref, name: row.querySelector('.sf-preset-name').textContent };`);
  await waitFor('the preset on oscillator 1',
    `document.querySelectorAll('.osc-strip')[0].querySelector('.osc-wt-label').textContent === ${JSON.stringify(chosen.name)}`);
  await script("document.querySelector('.sf-browser .primary').click();");
  const params = (await invoke('get_params', {})).value;
  if (params?.oscs?.[0]?.source !== chosen.ref) fail(`oscillator 1 plays ${params?.oscs?.[0]?.source}, not ${chosen.ref}`);
  const piano = await playNote(`${chosen.name} (${chosen.ref})`);
  if (piano.peak < 0.01) fail('the SoundFont preset stayed silent');
  if (!piano.shares) fail('too little sound was captured for a spectrum');

  // The wavetable browser of oscillator 1: an entry of the second group, kept with Apply.
  await script(`[...document.querySelectorAll('.osc-strip')[0].querySelectorAll('.osc-src-key')]
    .find((k) => k.textContent === 'WT').click();`);
  await waitFor('the wavetable browser\'s entries', "document.querySelector('.wt-browser .wt-entry')");
  const entry = await script(`
    const entries = [...document.querySelectorAll('.wt-browser .wt-entry')];
    const e = entries[Math.min(3, entries.length - 1)];
    e.click();
    return { index: e.dataset.index, name: e.querySelector('.wt-entry-name').textContent };`);
  await waitFor('the audition', "document.querySelector('.wt-browser .wt-entry.marked')");
  await script("document.querySelector('.wt-browser .primary').click();");
  const after = (await invoke('get_params', {})).value;
  if (after?.oscs?.[0]?.source !== `wt:${entry.index}`) fail(`oscillator 1 plays ${after?.oscs?.[0]?.source} after Apply`);
  const table = await playNote(`wavetable ${entry.name} (wt:${entry.index})`);
  if (table.peak < 0.01) fail('the wavetable stayed silent');
  if (!table.shares) fail('too little sound was captured for a spectrum');
  const d = distance(piano.shares, table.shares);
  console.log(`sources-driver: spectrum distance between the two ${d.toFixed(3)}`);
  if (d < 0.1) fail('the wavetable did not change the captured spectrum');

  await call('DELETE', `/session/${session}`).catch(() => {});
  session = null;
  return 0;
}

let code = 1;
try {
  code = await main();
  if (code === 0) console.log('1 passed, 0 failed');
} catch (err) {
  console.error(`sources-driver: ${err.message}`);
  if (session) await call('DELETE', `/session/${session}`).catch(() => {});
  code = 1;
} finally {
  await stopDriver();
  if (process.env.MORAVOX_DRIVER_KEEP) console.log(`sources-driver: kept ${dir}`); else rmSync(dir, { recursive: true, force: true });
}
process.exit(code);
