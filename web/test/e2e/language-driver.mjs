// The real program under a virtual display, driven through WebKitWebDriver: the page follows
// the system's languages on a first start. With LANGUAGE=de the title bar is German, with
// LANGUAGE=sv (a language the page lacks) it is English; the document stays "en".
//
//   node language-driver.mjs PROGRAM
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver
// cannot be started here.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SKIP, fail, startDriver } from './driver-kit.mjs';

const program = process.argv[2];
const CASES = [
  { env: { LANGUAGE: 'de', LANG: 'C.UTF-8' }, name: 'Deutsch', save: 'Speichern', settings: 'Einstellungen' },
  { env: { LANGUAGE: 'sv', LANG: 'C.UTF-8' }, name: 'English', save: 'Save', settings: 'Settings' },
];

let code = 0;
for (const c of CASES) {
  const dir = mkdtempSync(join(tmpdir(), 'moravox-lang-'));
  let driver = null;
  let session = null;
  try {
    driver = await startDriver({ ...c.env, MORAVOX_DATA_DIR: join(dir, 'data') });
    if (driver.notStarted) {
      console.log(`language-driver: skipped: ${driver.notStarted}`);
      code = SKIP;
      break;
    }
    session = await driver.open(program);
    await session.waitFor('the title bar', "document.querySelector('.lang-btn .lang-name')");
    const seen = await session.script(`return {
      name: document.querySelector('.lang-btn .lang-name').textContent,
      save: document.querySelector('.tb-group-patch .btn:nth-child(2) .btn-label')?.textContent,
      settings: document.querySelector('.tb-group-setup .btn .btn-label')?.textContent,
      lang: document.documentElement.lang,
      navigator: navigator.language,
    };`);
    console.log(`language-driver: ${JSON.stringify(c.env)} → ${JSON.stringify(seen)}`);
    for (const k of ['name', 'save', 'settings']) {
      if (seen[k] !== c[k]) fail(`with ${JSON.stringify(c.env)} the ${k} reads ${JSON.stringify(seen[k])}, not ${JSON.stringify(c[k])}`);
    }
    if (seen.lang !== 'en') fail(`the document's language is ${seen.lang}`);
    await session.close();
  } catch (err) {
    console.error(`language-driver: ${err.message}`);
    await session?.close();
    code = 1;
  } finally {
    await driver?.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  if (code) break;
}
if (code === 0) console.log('1 passed, 0 failed');
process.exit(code);
