// The real program under a virtual display, driven through WebKitWebDriver, started twice on
// one data folder: the first time it comes up in the maker theme, a theme is chosen in the
// Skins dialog (F10, a swatch, Apply); the second time it comes up in that theme, and F5 then
// switches it to the bright maker theme and stores that.
//
//   node themes-driver.mjs PROGRAM
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver
// cannot be started here.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SKIP, fail, sleep, startDriver } from './driver-kit.mjs';

const program = process.argv[2];
const F5 = '\uE035';
const F10 = '\uE03A';

const look = (s) => s.script(`const root = document.documentElement; return {
  theme: root.getAttribute('data-theme'), bg: root.style.getPropertyValue('--bg'),
  skin: localStorage.getItem('moravox.skin'),
};`);

async function pressKey(s, key) {
  await s.call('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions: [
    { type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }] });
  await s.call('DELETE', '/actions');
}

// A real pointer click on the middle of the element, in the driver's coordinates (the page
// zooms through its root style sheet, which element rectangles do not all agree on).
async function click(s, selector) {
  const r = await s.asyncScript(`
    const done = arguments[arguments.length - 1];
    import('/src/page-coords.js').then(({ rectInPage, pageZoom }) => {
      const el = document.querySelector(arguments[0]);
      if (!el) return done(null);
      el.scrollIntoView({ block: 'center', inline: 'nearest' });
      const b = rectInPage(el); const z = pageZoom();
      done({ x: (b.left + b.width / 2) * z, y: (b.top + b.height / 2) * z });
    });`, [selector]);
  if (!r) fail(`no ${selector}`);
  await s.press(Math.round(r.x), Math.round(r.y), 40);
}

const started = (s) => s.waitFor('the title bar and the theme',
  "document.querySelector('.titlebar .btn') && document.documentElement.hasAttribute('data-theme')", 300);

const dir = mkdtempSync(join(tmpdir(), 'moravox-themes-'));
let driver = null;
let session = null;
let code = 0;
try {
  driver = await startDriver({ MORAVOX_DATA_DIR: join(dir, 'data') });
  if (driver.notStarted) {
    console.log(`themes-driver: skipped: ${driver.notStarted}`);
    code = SKIP;
  } else {
    session = await driver.open(program);
    await started(session);
    let seen = await look(session);
    console.log(`themes-driver: first start ${JSON.stringify(seen)}`);
    if (seen.skin !== '"tolvane"' || seen.theme !== 'dark') fail(`the first start is not in the maker theme: ${JSON.stringify(seen)}`);
    await pressKey(session, F10);
    await session.waitFor('the Skins dialog', "document.querySelector('.modal-skins .swatch')");
    await click(session, '.modal-skins .swatch[data-theme="nord"]');
    await click(session, '.modal-skins .btn.primary');
    await session.waitFor('the dialog to close', "!document.querySelector('.modal-overlay')");
    seen = await look(session);
    if (seen.skin !== '"nord"' || seen.bg !== '#242933') fail(`Apply did not choose nord: ${JSON.stringify(seen)}`);
    await sleep(500); // the web view writes its local storage behind the page
    await session.close();
    session = null;

    session = await driver.open(program);
    await started(session);
    seen = await look(session);
    console.log(`themes-driver: second start ${JSON.stringify(seen)}`);
    if (seen.skin !== '"nord"' || seen.bg !== '#242933' || seen.theme !== 'dark') {
      fail(`the second start is not in the theme chosen before: ${JSON.stringify(seen)}`);
    }
    await pressKey(session, F5);
    await session.waitFor('the bright theme', "document.documentElement.getAttribute('data-theme') === 'light'");
    seen = await look(session);
    console.log(`themes-driver: after F5 ${JSON.stringify(seen)}`);
    if (seen.skin !== '"tolvane-light"' || seen.bg !== '#CBD9EA') fail(`F5 did not switch to the bright theme: ${JSON.stringify(seen)}`);
    await session.close();
    session = null;
    console.log('1 passed, 0 failed');
  }
} catch (err) {
  console.error(`themes-driver: ${err.message}`);
  await session?.close();
  code = 1;
} finally {
  await driver?.stop();
  rmSync(dir, { recursive: true, force: true });
}
process.exit(code);
