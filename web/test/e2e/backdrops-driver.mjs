// The real program under a virtual display, driven through WebKitWebDriver: its web view
// (JavaScriptCore) builds the sixteen theme backdrops to the very texts whose digests are
// committed, the ones node and headless Chromium (V8) build.
//
//   node backdrops-driver.mjs PROGRAM
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver
// cannot be started here.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fail, runCheck } from './driver-kit.mjs';

const DIGESTS = JSON.parse(readFileSync(new URL('../fixtures/backdrop-digests.json', import.meta.url), 'utf8'));

await runCheck({ name: 'backdrops-driver', prefix: 'moravox-backdrops-' }, async (s) => {
  await s.waitFor('the page', "document.readyState === 'complete'", 300);
  const answer = await s.asyncScript(`
    const done = arguments[arguments.length - 1];
    import('/src/backdrops.js').then((m) => {
      const cut = 'url("data:image/svg+xml,'.length;
      done({ texts: Object.fromEntries(m.BACKDROP_NAMES.map((n) => [n, decodeURIComponent(m.BACKDROPS[n].slice(cut, -2))])) });
    }, (e) => done({ error: String(e) }));
  `);
  if (answer.error) fail(`the module did not load: ${answer.error}`);
  const names = Object.keys(DIGESTS);
  for (const name of names) {
    const text = answer.texts[name];
    if (text === undefined) fail(`no backdrop ${name}`);
    const digest = createHash('sha256').update(text, 'utf8').digest('hex');
    if (digest !== DIGESTS[name]) fail(`${name}: the web view built ${digest}, the committed digest is ${DIGESTS[name]}`);
  }
  console.log(`backdrops-driver: the web view built all ${names.length} backdrops to their committed digests`);
});
