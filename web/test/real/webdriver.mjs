// Starts the real program under a virtual display through WebKitWebDriver and runs page
// scripts in it. Shared by the real-program checks:
//   const s = await startProgram(program, dataDir);
//   const value = await s.run(`... return value;`);   // the body of an async function
//   await s.screenshot(path);
//   await s.stop();
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { writeFile } from 'node:fs/promises';

const freePort = () => new Promise((resolve, reject) => {
  const server = createServer();
  server.once('error', reject);
  server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What every page script may use: wait(test, what) polls until test() answers a true value.
const PRELUDE = `
  const wait = async (test, what, tries = 200) => {
    for (let i = 0; i < tries; i++) { const v = await test(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); }
    throw new Error('timed out waiting for ' + (typeof what === 'function' ? what() : what));
  };`;

export async function startProgram(program, dataDir, { screen = '1600x1200x24' } = {}) {
  const port = await freePort();
  const driver = spawn('xvfb-run', ['-a', '-s', `-screen 0 ${screen}`, 'dbus-run-session', '--', 'WebKitWebDriver',
    `--port=${port}`], { env: { ...process.env, MORAVOX_DATA_DIR: dataDir }, stdio: ['ignore', 'ignore', 'ignore'],
    detached: true });
  const kill = () => { try { process.kill(-driver.pid, 'SIGTERM'); } catch { /* gone already */ } };
  const base = `http://127.0.0.1:${port}`;
  const wd = async (method, path, body) => {
    const r = await fetch(base + path, { method, headers: { 'content-type': 'application/json' },
      body: body ? JSON.stringify(body) : undefined });
    const answer = await r.json();
    if (answer?.value?.error) throw new Error(`${path}: ${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  };
  let session = null;
  const stop = async () => {
    if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
    session = null;
    kill();
  };
  try {
    for (let i = 0; ; i++) {
      try { await wd('GET', '/status'); break; } catch (err) { if (i > 100) throw err; await sleep(100); }
    }
    session = (await wd('POST', '/session', { capabilities: { alwaysMatch: {
      'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } } })).sessionId;
  } catch (err) {
    await stop();
    throw err;
  }
  return {
    // Runs body as an async function in the page; answers its value or throws its error.
    async run(body) {
      const answer = await wd('POST', `/session/${session}/execute/async`, { script: `
        const done = arguments[arguments.length - 1];
        ${PRELUDE}
        (async () => { ${body} })().then((v) => done({ value: v }), (e) => done({ error: String(e) }));`, args: [] });
      if (answer?.error) throw new Error(answer.error);
      return answer?.value;
    },
    async screenshot(path) {
      const png = await wd('GET', `/session/${session}/screenshot`);
      await writeFile(path, Buffer.from(png, 'base64'));
    },
    stop,
  };
}

// Runs check(program) with the usual arguments; prints one JSON line and exits 0 when its
// answer has ok true, else 1.
export async function main(usage, check) {
  const [program, dataDir, ...rest] = process.argv.slice(2);
  if (!program || !dataDir) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  let s = null;
  try {
    s = await startProgram(program, dataDir);
    const result = await check(s, dataDir, rest);
    console.log(JSON.stringify(result));
    await s.stop();
    process.exit(result?.ok ? 0 : 1);
  } catch (err) {
    console.log(JSON.stringify({ ok: false, error: String(err) }));
    await s?.stop();
    process.exit(1);
  }
}
