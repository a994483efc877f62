// Benchmark, not a test: a two-second drag of the cutoff knob on the real page with a pictured
// knob skin, in headless Chromium with a trace running. Prints the frame times the page saw
// (requestAnimationFrame intervals), the longest main-thread task of the trace during the
// drag, and how often the knob picture was requested in the page's life. Target: frames
// under 16 ms, one request.
//   node bench/knob-drag-bench.mjs [style] [trace.json]
import { readFileSync } from 'node:fs';
import { openBrowser, openPage, pageStarted } from '../test/support/browser.js';

const style = process.argv[2] || 'walnut';
const tracePath = process.argv[3] || '/tmp/knob-drag-trace.json';
const env = await openBrowser();
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
try {
  const asked = [];
  const page = await openPage(env, { prepare: (p) => p.on('request', (r) => {
    if (r.url().includes('/knobs/')) asked.push(new URL(r.url()).pathname);
  }) });
  await pageStarted(page);
  await page.evaluate(async (id) => {
    const skins = await import('/src/knob-skins.js');
    skins.applyKnobStyle(skins.findKnobStyle(id));
  }, style);
  const knobs = await page.evaluate(() => document.querySelectorAll('.knob').length);
  const knob = page.locator('[data-learn="dFilterCutoff"] .knob').first();
  await knob.scrollIntoViewIfNeeded();
  await page.waitForTimeout(500);
  const box = await knob.boundingBox();
  const x = box.x + box.width / 2;
  const y0 = box.y + box.height / 2;
  await env.browser.startTracing(page, { path: tracePath, categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline.frame'] });
  await page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    const tick = (t) => { window.__frames.push(t - last); last = t; if (window.__frames.length < 100000) window.__rafId = requestAnimationFrame(tick); };
    window.__rafId = requestAnimationFrame(tick);
  });
  await page.mouse.move(x, y0);
  await page.mouse.down();
  const t0 = Date.now();
  let i = 0;
  while (Date.now() - t0 < 2000) {
    i++;
    // up and down over the whole range, one move about every 8 ms
    const phase = (i % 100) / 100;
    const dy = (phase < 0.5 ? phase : 1 - phase) * 2 * 200;
    await page.mouse.move(x, y0 - dy);
    await page.waitForTimeout(8);
  }
  await page.mouse.up();
  const frames = await page.evaluate(() => { cancelAnimationFrame(window.__rafId); return window.__frames.slice(1); });
  await env.browser.stopTracing();
  const trace = JSON.parse(readFileSync(tracePath, 'utf8'));
  const events = trace.traceEvents || trace;
  // The trace's own frames: each AnimationFrame runs from the frame's begin to its end
  // (script, style, layout, paint); their spans are the frame times of the trace.
  const begins = new Map();
  const spans = [];
  for (const e of events) {
    if (e.name !== 'AnimationFrame') continue;
    const key = `${e.id ?? e.id2?.local}`;
    if (e.ph === 'b') begins.set(key, e.ts);
    else if (e.ph === 'e' && begins.has(key)) spans.push((e.ts - begins.get(key)) / 1000);
  }
  const tasks = events.filter((e) => e.ph === 'X' && e.dur && ['FunctionCall', 'EventDispatch', 'Paint', 'UpdateLayoutTree', 'Layout', 'PrePaint']
    .includes(e.name)).map((e) => e.dur / 1000);
  const paints = events.filter((e) => e.name === 'Paint').length;
  // Main-thread work per frame: the top-level slices of the renderer's main thread (the one
  // that paints), summed between one frame's begin and the next.
  const mainTid = events.find((e) => e.name === 'Paint')?.tid;
  const starts = events.filter((e) => e.name === 'BeginMainThreadFrame' && e.tid === mainTid).map((e) => e.ts).sort((a, b) => a - b);
  const slices = events.filter((e) => e.ph === 'X' && e.tid === mainTid && e.dur).sort((a, b) => a.ts - b.ts);
  const work = new Array(Math.max(0, starts.length - 1)).fill(0);
  let reach = -1;
  let f = 0;
  for (const e of slices) {
    if (e.ts < reach) continue;            // nested in the slice before
    reach = e.ts + e.dur;
    while (f < starts.length - 1 && e.ts >= starts[f + 1]) f++;
    if (f < work.length && e.ts >= starts[0]) work[f] += e.dur / 1000;
  }
  console.log(`knob drag (${style}, ${knobs} knobs on the page, ${i} moves in 2 s): frames p50 ${pct(frames, 0.5).toFixed(1)} ms, ` +
    `p95 ${pct(frames, 0.95).toFixed(1)} ms, max ${Math.max(...frames).toFixed(1)} ms over ${frames.length} frames; ` +
    `trace: ${spans.length} frames, p50 ${pct(spans, 0.5).toFixed(2)} ms, p95 ${pct(spans, 0.95).toFixed(2)} ms, ` +
    `max ${Math.max(...spans).toFixed(2)} ms; main-thread work per frame p50 ${pct(work, 0.5).toFixed(2)} ms, ` +
    `p95 ${pct(work, 0.95).toFixed(2)} ms, max ${Math.max(...work).toFixed(2)} ms; longest script/style/paint step ${Math.max(...tasks).toFixed(2)} ms; ${paints} paints; ` +
    `picture requests ${asked.length} (${[...new Set(asked)].join(', ')})`);
} finally {
  await env.close();
}
