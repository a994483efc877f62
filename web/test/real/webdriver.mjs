// Starts the real program under a virtual display through WebKitWebDriver and runs page
// scripts in it, on the driver of ../e2e/driver-kit.mjs. Shared by the real-program checks:
//   const s = await startProgram(program, dataDir);
//   const value = await s.run(`... return value;`);   // the body of an async function
//   await s.screenshot(path);
//   await s.stop();
import { startDriver } from '../e2e/driver-kit.mjs';

// What every page script may use: wait(test, what) polls until test() answers a true value.
const PRELUDE = `
  const wait = async (test, what, tries = 200) => {
    for (let i = 0; i < tries; i++) { const v = await test(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); }
    throw new Error('timed out waiting for ' + (typeof what === 'function' ? what() : what));
  };`;

export async function startProgram(program, dataDir, { screen = '1600x1200x24' } = {}) {
  const driver = await startDriver({ MORAVOX_DATA_DIR: dataDir }, { screen });
  let session = null;
  const stop = async () => {
    await session?.close();
    session = null;
    await driver.stop();
  };
  try {
    if (driver.notStarted) throw new Error(driver.notStarted);
    session = await driver.open(program);
  } catch (err) {
    await stop();
    throw err;
  }
  return {
    // Runs body as an async function in the page; answers its value or throws its error.
    async run(body) {
      const answer = await session.asyncScript(`
        const done = arguments[arguments.length - 1];
        ${PRELUDE}
        (async () => { ${body} })().then((v) => done({ value: v }), (e) => done({ error: String(e) }));`);
      if (answer?.error) throw new Error(answer.error);
      return answer?.value;
    },
    screenshot: (path) => session.screenshot(path),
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
