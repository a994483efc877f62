// The real program under a virtual display, driven through WebKitWebDriver over the W3C
// WebDriver protocol on loopback: a click on a key of the on-screen keyboard sends `note_on`,
// and the program's ALSA output (a WAV file behind a file PCM, this machine has no sound
// card) is silent before the click and carries sound after it.
//
//   node keyboard-driver.mjs PROGRAM
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver
// cannot be started here. With MORAVOX_DRIVER_KEEP set, the captured WAV stays for a look.
// The output is not paced on the null device: the WAV grows by tens of MB a second, and the
// test keeps its run short.
import { spawn } from 'node:child_process';
import {
  closeSync, existsSync, fstatSync, mkdtempSync, openSync, readdirSync, readFileSync, readSync, rmSync, statSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const SKIP = 77;
const program = process.argv[2];
if (!program || !existsSync(program)) {
  console.error(`keyboard-driver: no program at ${program ?? '(none given)'}`);
  process.exit(1);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fail = (why) => { throw new Error(why); };

function onPath(name) {
  return (process.env.PATH ?? '').split(':').some((dir) => dir && existsSync(join(dir, name)));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The peak of the 16-bit samples between two byte offsets of the file (to its end when `to`
// is left out). The file PCM writes its sizes only when it closes, so offsets are taken from
// the file's size as it grows.
function peakOf(wav, from, to) {
  const fd = openSync(wav, 'r');
  try {
    const end = to ?? fstatSync(fd).size;
    let peak = 0;
    const chunk = Buffer.alloc(1 << 20);
    for (let at = from - (from % 2); at < end;) {
      const n = readSync(fd, chunk, 0, Math.min(chunk.length, end - at), at);
      if (n <= 0) break;
      for (let i = 0; i + 1 < n; i += 2) peak = Math.max(peak, Math.abs(chunk.readInt16LE(i)));
      at += n;
    }
    return { peak: peak / 32768, frames: Math.max(0, Math.floor((end - from) / 4)) };
  } finally {
    closeSync(fd);
  }
}

const sizeOf = (file) => (existsSync(file) ? statSync(file).size : 0);

// The processes started under `root`, read from /proc (the driver starts the program in a
// process group of its own, so a signal to the driver's group does not reach it).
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

const dir = mkdtempSync(join(tmpdir(), 'moravox-driver-'));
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

// A command through the page's own message handler: {value} or {error}.
const invoke = (name, args) => asyncScript(`
  const done = arguments[arguments.length - 1];
  window.webkit.messageHandlers.moravox.postMessage({ kind: 'invoke', name: arguments[0], args: arguments[1] })
    .then((value) => done({ value }), (e) => done({ error: String(e && e.message ? e.message : e) }));
`, [name, args]);

async function startDriver() {
  if (!onPath('WebKitWebDriver')) return 'WebKitWebDriver is not installed (package webkit2gtk-driver)';
  if (!onPath('xvfb-run') || !onPath('dbus-run-session')) return 'xvfb-run or dbus-run-session is missing';
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  // A display number of its own to start the search from, so that programs starting their own
  // virtual displays at the same moment (the tests run side by side) rarely pick the same one.
  const display = String(100 + Math.floor(Math.random() * 800));
  driver = spawn('xvfb-run', ['-a', '-n', display, '-s', '-screen 0 1600x1200x24', 'dbus-run-session', '--',
    'WebKitWebDriver', `--port=${port}`, '--host=local'], {
    env: { ...process.env, ALSA_CONFIG_PATH: `/usr/share/alsa/alsa.conf:${join(dir, 'asound.conf')}`,
      MORAVOX_DATA_DIR: join(dir, 'data') },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true, // its own process group, so that the display and the bus go with it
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

// Ends what this script started: the driver's whole tree, the program with it.
async function stopDriver() {
  if (!driver) return;
  const started = descendants(driver.pid);
  try { process.kill(-driver.pid, 'SIGTERM'); } catch { /* gone */ }
  await sleep(500);
  for (const pid of [driver.pid, ...started]) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* ended already */ }
  }
}

async function main() {
  const notStarted = await startDriver();
  if (notStarted) {
    console.log(`keyboard-driver: skipped: ${notStarted}`);
    return SKIP;
  }
  const created = await call('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
  });
  session = created.sessionId;

  // The page is up once the frame's start has built the keyboard.
  const keyboardShown = async () => {
    let keys = 0;
    for (let i = 0; i < 300 && keys === 0; ++i) {
      keys = await script("return document.querySelectorAll('.piano .key[data-note]').length;");
      if (keys === 0) await sleep(100);
    }
    if (keys === 0) fail('the page never showed the on-screen keyboard');
  };
  await keyboardShown();
  // At 100 % the page's coordinates are the driver's (the interface zooms through the root
  // element's style sheet zoom, which element rectangles do not all agree on).
  await script(`localStorage.setItem('moravox.zoom', '1');
    localStorage.setItem('moravox.zoomDefaultMigrated', 'true');
    setTimeout(() => location.reload(), 0);`);
  await sleep(500);
  await keyboardShown();
  const zoom = await script('return document.documentElement.style.zoom;');
  if (zoom !== '') fail(`the page is still zoomed (${zoom})`);

  // Every message the page posts to the shell, recorded on its way out.
  await script(`
    const handler = window.webkit.messageHandlers.moravox;
    const post = handler.postMessage.bind(handler);
    window.__sent = [];
    handler.postMessage = (message) => { window.__sent.push(JSON.parse(JSON.stringify(message))); return post(message); };
  `);

  // Left to choose its own buffer, the output would take the file device's largest one (it
  // holds minutes of sound before the file sees any); a small one keeps the file current.
  const configured = await invoke('set_audio_config', { sampleRate: 48000, bufferFrames: 256 });
  if (configured.error) fail(`set_audio_config: ${configured.error}`);
  let running = false;
  for (let i = 0; i < 300 && !running; ++i) {
    const status = (await invoke('audio_status', {})).value;
    running = status?.running === true && status.bufferFrames === 256 && status.frames > 0;
    if (!running) await sleep(50);
  }
  if (!running) fail('the output did not restart with the test\'s buffer size');
  // The closed first output flushed its buffer into the file; the new one writes from the
  // start of the file again, and the size grows only once it has passed that flush.
  let grown = false;
  for (let i = 0, last = sizeOf(wav); i < 200 && !grown; ++i) {
    await sleep(100);
    const now = sizeOf(wav);
    grown = now > last && now > 48000 * 4;
    last = now;
  }
  if (!grown) fail('the program wrote no audio output');
  await sleep(200);
  // The last few seconds of sound before the click.
  const beforeBytes = sizeOf(wav);
  const before = peakOf(wav, Math.max(44, beforeBytes - 48000 * 4 * 5), beforeBytes);

  const { note, x, y } = await script(`
    const keys = [...document.querySelectorAll('.piano .key[data-note]')];
    const middle = keys.find((k) => k.dataset.note === '60') ?? keys[Math.floor(keys.length / 2)];
    middle.scrollIntoView({ block: 'center', inline: 'center' });
    // A point low on the key, where a white key is not covered by the black ones.
    const r = middle.getBoundingClientRect();
    return { note: Number(middle.dataset.note), x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height * 0.8) };
  `);
  // A click held for a moment, so that the note sounds before it is released.
  await call('POST', `/session/${session}/actions`, {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: 'viewport', x, y },
        { type: 'pointerDown', button: 0 },
        { type: 'pause', duration: 400 },
        { type: 'pointerUp', button: 0 },
      ],
    }],
  });
  await call('DELETE', `/session/${session}/actions`);
  await sleep(400);

  const sent = await script('return window.__sent;');
  const invoked = sent.filter((m) => m.kind === 'invoke');
  const noteOn = invoked.find((m) => m.name === 'note_on');
  if (!noteOn) fail(`no note_on was sent; the page sent ${JSON.stringify(invoked.map((m) => m.name))}`);
  if (noteOn.args?.note !== note) fail(`note_on carried ${JSON.stringify(noteOn.args)}, the key is ${note}`);
  if (!invoked.some((m) => m.name === 'note_off' && m.args?.note === note)) fail('the release sent no note_off');

  // The sound reaches the file a period or two behind the engine.
  let after = { peak: 0, frames: 0 };
  for (let i = 0; i < 150 && after.peak < 0.01; ++i) {
    after = peakOf(wav, beforeBytes);
    if (after.peak < 0.01) await sleep(100);
  }
  console.log(`keyboard-driver: note_on ${JSON.stringify(noteOn.args)}; peak before the click ${before.peak.toFixed(5)} ` +
    `over ${before.frames} frames, after it ${after.peak.toFixed(5)} over ${after.frames} frames`);
  if (before.frames === 0) fail('the output wrote no frames before the click');
  if (before.peak > 1e-3) fail('the output was not silent before the click');
  if (after.peak < 0.01) fail('the captured output stayed silent after the click');

  await call('DELETE', `/session/${session}`).catch(() => {});
  session = null;
  return 0;
}

let code = 1;
try {
  code = await main();
  if (code === 0) console.log('1 passed, 0 failed');
} catch (err) {
  console.error(`keyboard-driver: ${err.message}`);
  if (session) await call('DELETE', `/session/${session}`).catch(() => {});
  code = 1;
} finally {
  await stopDriver();
  if (process.env.MORAVOX_DRIVER_KEEP) console.log(`keyboard-driver: kept ${dir}`); else rmSync(dir, { recursive: true, force: true });
}
process.exit(code);
