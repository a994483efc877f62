// Benchmark, not a test: building the sixteen theme backdrops when their script loads, in
// headless Chromium. Each round loads the module fresh into a new page (its helper module
// fetched first; the figure holds the one request for the module itself, a millisecond or two). Target: under
// 30 ms, since it delays the first paint.
//   node bench/backdrops-bench.mjs [rounds]
import { openBrowser, openPage } from '../test/support/browser.js';

const rounds = Number(process.argv[2]) || 7;
const env = await openBrowser();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  const times = [];
  for (let round = 0; round < rounds; round++) {
    const page = await openPage(env, { path: '/test/fixtures/kit.html' });
    times.push(await page.evaluate(async () => {
      await import('/src/backdrop-math.js');
      const t0 = performance.now();
      await import(`/src/backdrops.js?round=${Date.now()}`);
      return performance.now() - t0;
    }));
    await page.context().close();
  }
  console.log(`backdrops: table built at script load in ${median(times).toFixed(1)} ms (median of ${rounds}; ` +
    `${times.map((t) => t.toFixed(1)).join(', ')})`);
} finally {
  await env.close();
}
