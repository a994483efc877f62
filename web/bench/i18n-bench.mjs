// Benchmark, not a test: what the ten translation tables add to the page's script start in
// headless Chromium. Times importing the language module (with its tables) on a blank page
// of the page's origin, against the same with every table served empty, in English and with
// a stored language (whose table becomes a map). Target: under 20 ms.
//   node bench/i18n-bench.mjs [rounds]
import { openBrowser } from '../test/support/browser.js';

const rounds = Number(process.argv[2]) || 9;
const CODES = ['fr', 'es', 'de', 'it', 'pt', 'nl', 'pl', 'ru', 'ja', 'zh'];
const env = await openBrowser();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function once({ empty, lang }) {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  await page.route('**/blank.html', (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>b</title>' }));
  if (empty) {
    await page.route(new RegExp(`/src/lang/(${CODES.join('|')})\\.js$`),
      (route) => route.fulfill({ contentType: 'text/javascript', body: 'export default {};' }));
  }
  await page.goto(`${env.server.url}/blank.html`);
  if (lang) await page.evaluate((l) => localStorage.setItem('moravox.lang', JSON.stringify(l)), lang);
  const ms = await page.evaluate(async () => {
    const t0 = performance.now();
    const m = await import('/src/i18n.js');
    m.translate('Save');
    return performance.now() - t0;
  });
  await context.close();
  return ms;
}

try {
  const variants = ['', 'de', 'ja'].flatMap((lang) => [true, false].map((empty) => ({ lang, empty })));
  const name = ({ lang, empty }) => `${lang || 'en'} ${empty ? 'empty tables' : 'real tables'}`;
  const times = Object.fromEntries(variants.map((v) => [name(v), []]));
  await once(variants[1]); // warm the server and the browser's module loader
  // Interleaved, so that a busy machine weighs on every variant alike.
  for (let i = 0; i < rounds; i++) for (const v of variants) times[name(v)].push(await once(v));
  const out = Object.fromEntries(Object.entries(times).map(([k, xs]) => [k, median(xs)]));
  for (const [k, v] of Object.entries(out)) console.log(`${k}: ${v.toFixed(1)} ms`);
  for (const lang of ['en', 'de', 'ja']) {
    console.log(`tables add (${lang}): ${(out[`${lang} real tables`] - out[`${lang} empty tables`]).toFixed(1)} ms (target < 20 ms)`);
  }
} finally {
  await env.close();
}
