// Drives the real program under a virtual display through WebKitWebDriver: the toolbar's
// Save opens the Save patch dialog, "New folder…" makes "My Patches", Save writes the patch
// there, and list_morpatches then lists it with the chosen mood. Run by the core tests:
//   node save-and-list.mjs PROGRAM DATA_DIR
// Prints one JSON line {"ok":true,...} and exits 0, or prints the failure and exits 1.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

const [program, dataDir] = process.argv.slice(2);
if (!program || !dataDir) {
  console.error('usage: node save-and-list.mjs PROGRAM DATA_DIR');
  process.exit(2);
}

const freePort = () => new Promise((resolve, reject) => {
  const server = createServer();
  server.once('error', reject);
  server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const port = await freePort();
const driver = spawn('xvfb-run', ['-a', '-s', '-screen 0 1600x1200x24', 'dbus-run-session', '--', 'WebKitWebDriver',
  `--port=${port}`], { env: { ...process.env, MORAVOX_DATA_DIR: dataDir }, stdio: ['ignore', 'ignore', 'ignore'],
  detached: true });
const stop = () => { try { process.kill(-driver.pid, 'SIGTERM'); } catch { /* gone already */ } };
const base = `http://127.0.0.1:${port}`;

async function wd(method, path, body) {
  const r = await fetch(base + path, { method, headers: { 'content-type': 'application/json' },
    body: body ? JSON.stringify(body) : undefined });
  const answer = await r.json();
  if (answer?.value?.error) throw new Error(`${path}: ${answer.value.error}: ${answer.value.message}`);
  return answer.value;
}

let session = null;
const run = (script, ...args) => wd('POST', `/session/${session}/execute/async`, { script, args });

try {
  for (let i = 0; ; i++) {
    try { await wd('GET', '/status'); break; } catch (err) { if (i > 100) throw err; await sleep(100); }
  }
  session = (await wd('POST', '/session', { capabilities: { alwaysMatch: {
    'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } } })).sessionId;

  // The frame has started once its toolbar is there.
  const result = await run(`
    const done = arguments[arguments.length - 1];
    const wait = async (test, what) => {
      for (let i = 0; i < 200; i++) { const v = test(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); }
      throw new Error('timed out waiting for ' + what);
    };
    (async () => {
      const save = await wait(() => document.querySelector('[data-shortcut="F1"]'), 'the Save button');
      save.click();
      await wait(() => document.querySelector('.save-patch'), 'the Save patch dialog');
      document.querySelector('.save-name').value = 'Real Save';
      document.querySelector('.save-mood').value = 'Dreamy';
      document.querySelector('.save-new-folder').click();
      const prompt = await wait(() => document.querySelectorAll('.modal-overlay')[1], 'the folder prompt');
      prompt.querySelector('input').value = 'My Patches';
      prompt.querySelector('.primary').click();
      await wait(() => document.querySelector('.save-folder').value === 'My Patches', 'the new folder');
      document.querySelector('.save-confirm').click();
      await wait(() => !document.querySelector('.save-patch'), 'the dialog to close');
      const { invokeCommand } = await import('/src/bridge.js');
      const list = await invokeCommand('list_morpatches');
      const loaded = JSON.parse(localStorage.getItem('moravox.loadedPatch'));
      return { list, loaded, bar: document.querySelector('.pbar-name')?.textContent };
    })().then((v) => done({ value: v }), (e) => done({ error: String(e) }));
  `);
  if (result.error) throw new Error(result.error);
  const entry = result.value.list.find((e) => e.name === 'Real Save');
  const ok = !!entry && entry.mood === 'Dreamy' && entry.folder === 'My Patches' && entry.owned === true &&
    result.value.loaded?.path === entry.path && result.value.bar === 'Real Save';
  console.log(JSON.stringify({ ok, entry, loaded: result.value.loaded, bar: result.value.bar }));
  await wd('DELETE', `/session/${session}`).catch(() => {});
  stop();
  process.exit(ok ? 0 : 1);
} catch (err) {
  console.log(JSON.stringify({ ok: false, error: String(err) }));
  if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
  stop();
  process.exit(1);
}
