// What the checks that drive the real program share: WebKitWebDriver started under a virtual
// display on a free loopback port, a W3C WebDriver session on the program, page scripts and
// backend commands run through it, the program's ALSA output captured into a WAV file, and
// the cleanup of everything started on the way.
//
//   const driver = await startDriver({ MORAVOX_DATA_DIR: dir });
//   if (driver.notStarted) ...;          // the reason it cannot run here
//   const s = await driver.open(program);
//   await s.script('return 1;');  await s.invoke('audio_status', {});
//   await s.close();  await driver.stop();
//
// runCheck wraps that for a check of the e2e folder: its arguments, its folder with the
// captured output, the skip (77) and the exit code.
import { spawn } from 'node:child_process';
import {
  closeSync, existsSync, fstatSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readSync, rmSync,
  statSync, writeFileSync,
} from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const SKIP = 77;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const fail = (why) => { throw new Error(why); };
export const sizeOf = (file) => (existsSync(file) ? statSync(file).size : 0);

export function onPath(name) {
  return (process.env.PATH ?? '').split(':').some((dir) => dir && existsSync(join(dir, name)));
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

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

// One W3C WebDriver request; answers the reply's value or throws the driver's error.
async function request(base, method, path, body) {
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

// A session on the program, started by the driver at `base`.
async function openSession(base, program) {
  const created = await request(base, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
  });
  const at = `/session/${created.sessionId}`;
  const call = (method, path, body) => request(base, method, at + path, body);
  const script = (body, args = []) => call('POST', '/execute/sync', { script: body, args });
  const asyncScript = (body, args = []) => call('POST', '/execute/async', { script: body, args });
  let open = true;
  return {
    call,
    script,
    asyncScript,
    // A command through the page's own message handler: {value} or {error}.
    invoke: (name, args) => asyncScript(`
      const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.moravox.postMessage({ kind: 'invoke', name: arguments[0], args: arguments[1] })
        .then((value) => done({ value }), (e) => done({ error: String(e && e.message ? e.message : e) }));
    `, [name, args]),
    // Polls a page expression until it holds, for at most `tries` tenths of a second.
    // A page that is being replaced (a reload in flight) answers with an error: that is a
    // "not yet" as well.
    async waitFor(what, expression, tries = 200) {
      for (let i = 0; i < tries; ++i) {
        if (await script(`return !!(${expression});`).catch(() => false)) return;
        await sleep(100);
      }
      fail(`timed out waiting for ${what}`);
    },
    // A mouse click at a point of the viewport, held for `holdMs`.
    async press(x, y, holdMs) {
      await call('POST', '/actions', {
        actions: [{
          type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', origin: 'viewport', x, y },
            { type: 'pointerDown', button: 0 },
            { type: 'pause', duration: holdMs },
            { type: 'pointerUp', button: 0 },
          ],
        }],
      });
      await call('DELETE', '/actions');
    },
    async screenshot(path) {
      await writeFile(path, Buffer.from(await call('GET', '/screenshot'), 'base64'));
    },
    // Ends the session, and the program with it; a failure to do so is left to stop().
    async close() {
      if (!open) return;
      open = false;
      await request(base, 'DELETE', at).catch(() => {});
    },
  };
}

// Starts WebKitWebDriver under xvfb-run and a D-Bus session of its own, with `env` added to
// this process's environment. The answer's notStarted holds why it could not be started
// here (null once it listens); its stop() ends whatever was started, in either case.
export async function startDriver(env = {}, { screen = '1600x1200x24' } = {}) {
  if (env.MORAVOX_DATA_DIR && !existsSync(join(env.MORAVOX_DATA_DIR, 'patches'))) seedGeneratedContent(env.MORAVOX_DATA_DIR);
  let driver = null;
  const stop = async () => {
    if (!driver) return;
    const started = descendants(driver.pid);
    try { process.kill(-driver.pid, 'SIGTERM'); } catch { /* gone */ }
    await sleep(500);
    for (const pid of [driver.pid, ...started]) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* ended already */ }
    }
    driver = null;
  };
  const answer = (notStarted, base) => ({ notStarted, stop, open: (program) => openSession(base, program) });
  if (!onPath('WebKitWebDriver')) return answer('WebKitWebDriver is not installed (package webkit2gtk-driver)');
  if (!onPath('xvfb-run') || !onPath('dbus-run-session')) return answer('xvfb-run or dbus-run-session is missing');
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  // A display number of its own to start the search from, so that programs starting their own
  // virtual displays at the same moment (the tests run side by side) rarely pick the same one.
  const display = String(100 + Math.floor(Math.random() * 800));
  // The virtual display has only Mesa's software GL, on which the web view's GPU painting
  // worker now and then crashes inside the driver (the page is then lost mid-check): the web
  // view paints on the CPU here, as it does on a machine without GL.
  driver = spawn('xvfb-run', ['-a', '-n', display, '-s', `-screen 0 ${screen}`, 'dbus-run-session', '--',
    'WebKitWebDriver', `--port=${port}`, '--host=local'], {
    env: { ...process.env, WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1', ...env },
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
      if (status?.value?.ready !== undefined) return answer(null, base);
    } catch { /* not listening yet */ }
    await sleep(100);
  }
  return answer(`WebKitWebDriver did not start${stderr ? `: ${stderr.trim()}` : ''}`, base);
}

// A folder of the run's own with an ALSA configuration whose default device writes 16-bit
// stereo into wav, and the environment that points the program there and its data folder
// into the same folder. The test card (MORAVOX_TEST_CARD, the build's paced device) takes
// frames at the pace of a sound card and appends every stream to the file; without it a
// file PCM over the null device stands in, which takes frames as fast as the program makes
// them (a core busy and the file growing by megabytes a second) and rewrites the file from
// its start at each open.
function captureFolder(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const wav = join(dir, 'out.wav');
  const card = process.env.MORAVOX_TEST_CARD;
  if (card && existsSync(card)) {
    mkdirSync(join(dir, 'ctl'));
    writeFileSync(join(dir, 'asound.conf'), `pcm_type.paced { lib "${card}" }\n` +
      `pcm.card {\n  type paced\n  file "${wav}"\n  control "${join(dir, 'ctl')}"\n}\n` +
      'pcm.!default { type plug slave.pcm "card" }\n');
  } else {
    writeFileSync(join(dir, 'asound.conf'),
      'pcm.!default {\n  type plug\n  slave { pcm "capture" format S16_LE }\n}\n' +
      `pcm.capture {\n  type file\n  slave.pcm "null"\n  file "${wav}"\n  format "wav"\n}\n`);
  }
  const env = { ALSA_CONFIG_PATH: `/usr/share/alsa/alsa.conf:${join(dir, 'asound.conf')}`,
    MORAVOX_DATA_DIR: join(dir, 'data') };
  return { dir, wav, env };
}

// A first start writes the whole factory bank and the extra volume on the maintenance thread,
// minutes of work under the sanitizer that no page check looks at but all of them would wait
// behind while it loads the machine. The data folder starts as an installed one: a current
// bank stamp over a single patch, and the extra volume's marker with no volume folder, which
// start-up reads as a volume the user removed. The controller maps are still written at start.
// A folder that already has its patches (a check's own tree, a second start) is left as it is.
function seedGeneratedContent(data) {
  const source = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
  const header = readFileSync(join(source, 'src', 'store', 'maintenance.hpp'), 'utf8');
  const version = header.match(/kFactoryBankVersion = (\d+);/)?.[1];
  if (!version) fail('no factory bank version in src/store/maintenance.hpp');
  const factory = join(data, 'patches', 'factory');
  mkdirSync(join(factory, 'Keys'), { recursive: true });
  writeFileSync(join(factory, 'Keys', 'Init.moravox'),
    readFileSync(join(source, 'tests', 'data', 'core', 'patch_file', 'minimal.moravox')));
  writeFileSync(join(factory, 'bank-version.txt'), `${version}\n`);
  writeFileSync(join(data, 'patches', '.extra-volume-built'), '1');
}

// The peak of the 16-bit samples between two byte offsets of the file (to its end when `to`
// is left out). The file PCM writes its sizes only when it closes, so offsets are taken from
// the file's size as it grows.
export function wavPeak(wav, from, to) {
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

// The left channel of the 16-bit stereo frames between two byte offsets, as floats.
export function leftChannel(wav, from, to) {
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

const KEYS = "document.querySelectorAll('.piano .key[data-note]').length";

// Waits for the page's on-screen keyboard (the frame's start builds it), then reloads the
// page at 100 %: there the page's coordinates are the driver's (the interface zooms through
// the root element's style sheet zoom, which element rectangles do not all agree on).
export async function showAtFullSize(s) {
  await s.waitFor('the on-screen keyboard', KEYS, 300);
  await reloadPage(s, 'the on-screen keyboard', KEYS, `localStorage.setItem('moravox.zoom', '1');
    localStorage.setItem('moravox.zoomDefaultMigrated', 'true');`);
}

// Runs `setup` in the page (settings to start with, say), reloads it and waits until
// `ready` holds on the new page. The old page carries a mark and the new one does not, so
// the wait ends only after the reload, however late a loaded machine runs it.
export async function reloadPage(s, what, ready, setup = '') {
  await s.script(`${setup}
    window.__beforeReload = true;
    setTimeout(() => location.reload(), 0);`);
  await s.waitFor(`${what} after the reload`, `!window.__beforeReload && (${ready})`, 300);
}

// The "Seed" cluster of a composing panel (`panel`, an expression) in the real window: the
// seed field (`field`, a selector), "Random" and the "Every" select shown in one row inside
// the panel's width; "Random" rolls a new seed into the field and into the settings stored
// under `storeKey`.
export async function checkSeedCluster(s, name, panel, field, storeKey) {
  const shown = await s.script(`const p = ${panel};
    p.scrollIntoView({ block: 'start' });
    const f = p.querySelector('${field}');
    const row = f?.closest('.hw-row');
    const parts = row ? [f, row.querySelector('.hw-key'), row.querySelector('select')] : [];
    const box = p.getBoundingClientRect();
    return { label: row?.closest('.hw-cluster')?.querySelector('.hw-cluster-label')?.textContent,
      seed: f?.value, key: parts[1]?.textContent, options: parts[2] ? parts[2].options.length : 0,
      inside: parts.length === 3 && parts.every((e) => { const r = e?.getBoundingClientRect();
        return r && r.width > 0 && r.height > 0 && r.left >= box.left - 1 && r.right <= box.right + 1; }) };`);
  console.log(`${name}: seed cluster ${JSON.stringify(shown)}`);
  if (shown.label !== 'Seed' || shown.key !== 'Random' || shown.options < 2 || !shown.inside) {
    fail(`the seed cluster is not shown whole: ${JSON.stringify(shown)}`);
  }
  await s.script(`${panel}.querySelector('${field}').closest('.hw-row').querySelector('.hw-key').click();`);
  await s.waitFor('a new seed in the field and the stored settings', `(() => {
    const v = ${panel}.querySelector('${field}').value;
    const stored = JSON.parse(localStorage.getItem('${storeKey}') ?? '{}');
    return v !== ${JSON.stringify(shown.seed)} && String(stored.seed) === v; })()`);
}

// Middle C of the on-screen keyboard (or its middle key), scrolled into view: its note and a
// point low on the key, where a white key is not covered by the black ones.
export const middleKey = (s) => s.script(`
  const keys = [...document.querySelectorAll('.piano .key[data-note]')];
  const middle = keys.find((k) => k.dataset.note === '60') ?? keys[Math.floor(keys.length / 2)];
  middle.scrollIntoView({ block: 'center', inline: 'center' });
  const r = middle.getBoundingClientRect();
  return { note: Number(middle.dataset.note), x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height * 0.8) };
`);

// Restarts the output at `rate` with a small buffer and waits until the file grows. Left to
// choose its own buffer, the output would take the file device's largest one (it holds
// minutes of sound before the file sees any); a small one keeps the file current.
export async function startCapture(s, wav, rate) {
  const configured = await s.invoke('set_audio_config', { sampleRate: rate, bufferFrames: 256 });
  if (configured.error) fail(`set_audio_config: ${configured.error}`);
  let running = false;
  for (let i = 0; i < 300 && !running; ++i) {
    const status = (await s.invoke('audio_status', {})).value;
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
    grown = now > last && now > rate * 4;
    last = now;
  }
  if (!grown) fail('the program wrote no audio output');
}

// Runs a check of the real program named on the command line: `before()` first, then a
// driver on a capture folder of its own (prefix names it) and check(session, { dir, wav }).
// Prints what failed as "name: why" and exits 0 on success, 1 on a failure and 77 (a skip
// for ctest) only when the driver cannot be started here. With MORAVOX_DRIVER_KEEP set,
// the folder with the captured WAV stays for a look.
export async function runCheck({ name, prefix, before = () => {} }, check) {
  const program = process.argv[2];
  if (!program || !existsSync(program)) {
    console.error(`${name}: no program at ${program ?? '(none given)'}`);
    process.exit(1);
  }
  const { dir, wav, env } = captureFolder(prefix);
  let driver = null;
  let session = null;
  let code = 1;
  try {
    await before();
    driver = await startDriver(env);
    if (driver.notStarted) {
      console.log(`${name}: skipped: ${driver.notStarted}`);
      code = SKIP;
    } else {
      session = await driver.open(program);
      await check(session, { dir, wav });
      await session.close();
      code = 0;
      console.log('1 passed, 0 failed');
    }
  } catch (err) {
    console.error(`${name}: ${err.message}`);
    await session?.close();
    code = 1;
  } finally {
    await driver?.stop();
    if (process.env.MORAVOX_DRIVER_KEEP) console.log(`${name}: kept ${dir}`); else rmSync(dir, { recursive: true, force: true });
  }
  process.exit(code);
}
