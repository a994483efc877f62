// Benchmark, not a test: the patch browser in headless Chromium with a 3,600-entry listing.
// Times opening the browser (F2 to the drawn list) and one search keystroke (filter, sort
// and redraw, up to the next frame). Target: under 100 ms per keystroke.
//   node bench/browser-bench.mjs [entries]
import { openBrowser, openPage, pageStarted } from '../test/support/browser.js';
import { makeListing } from '../test/support/library-fixture.js';

const total = Number(process.argv[2]) || 3600;
const env = await openBrowser();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  const opens = [];
  let keys = [];
  for (let round = 0; round < 5; round++) {
    const page = await openPage(env, { backend: { replies: { list_morpatches: makeListing(total),
      list_user_folders: ['Pads', 'Pads/Soft', 'Live Set'] } } });
    await pageStarted(page);
    const t0 = await page.evaluate(() => performance.now());
    await page.keyboard.press('F2');
    await page.locator('.pb-root[data-ready]').waitFor();
    const t1 = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(performance.now()))));
    opens.push(t1 - t0);
    keys = keys.concat(await page.evaluate(async () => {
      const search = document.querySelector('.pb-search');
      const times = [];
      for (const text of ['e', 'em', 'emb', 'embe', 'ember', 'embe', 'emb', 'em', 'e', '', 'p', 'pa', 'pad', '']) {
        const start = performance.now();
        search.value = text;
        search.dispatchEvent(new Event('input'));
        void document.querySelector('.pb-list').offsetHeight;
        await new Promise((r) => requestAnimationFrame(() => r()));
        times.push(performance.now() - start);
      }
      return times;
    }));
    await page.context().close();
  }
  console.log(JSON.stringify({ entries: total, openMs: { median: Math.round(median(opens)), max: Math.round(Math.max(...opens)) },
    keystrokeMs: { median: Math.round(median(keys) * 10) / 10, max: Math.round(Math.max(...keys) * 10) / 10, samples: keys.length } }));
} finally {
  await env.close();
}
