// Benchmark, not a test: the classical panel's score view drawing the longest movement of a
// seed sweep in headless Chromium, on a panel-wide canvas at the page's pixel ratio.
// The movements come from the score tool (the score command's own JSON). Target: under
// 8 ms per frame.
//   node bench/cls-score-bench.mjs CLS_SCORE_TOOL [seeds]
import { execFileSync } from 'node:child_process';
import { openBrowser, openPage } from '../test/support/browser.js';

const tool = process.argv[2];
const seeds = Number(process.argv[3]) || 12;
if (!tool) { console.error('usage: node bench/cls-score-bench.mjs CLS_SCORE_TOOL [seeds]'); process.exit(2); }

// The sweep: every style and ensemble, three movements, seeds 1..n; the movement with the most notes.
let longest = null;
let label = '';
for (let seed = 1; seed <= seeds; ++seed) {
  for (let style = 0; style < 4; ++style) {
    for (let ensemble = 0; ensemble < 3; ++ensemble) {
      for (let movement = 0; movement < 3; ++movement) {
        const score = JSON.parse(execFileSync(tool, [seed, style, ensemble, movement].map(String),
          { maxBuffer: 1 << 28 }).toString());
        if (!longest || score.notes.length > longest.notes.length) {
          longest = score;
          label = `seed ${seed} style ${style} ensemble ${ensemble} movement ${movement}`;
        }
      }
    }
  }
}
console.log(`longest movement: ${label}: ${longest.notes.length} notes, ${longest.bars} bars`);

const env = await openBrowser();
try {
  const page = await openPage(env, { path: '/test/fixtures/sources.html', viewport: { width: 1200, height: 800 },
    screen: { width: 1200, height: 800 } });
  await page.waitForFunction(() => window.sourcesReady === true);
  const times = await page.evaluate(async (score) => {
    const { buildScoreView } = await import('/src/panels/cls-score.js');
    const view = buildScoreView({ isPlaying: () => true });
    view.el.style.width = '1100px';
    view.el.style.height = '130px';
    document.body.append(view.el);
    view.setScore(score);
    const out = [];
    const total = score.totalTicks;
    for (let i = 0; i < 240; ++i) {
      const tick = (total * i) / 240;
      view.moveTo(tick, true, i * 16);
      const t0 = performance.now();
      view.draw(i * 16);
      view.canvas.getContext('2d').getImageData(0, 0, 1, 1);   // wait for the drawing itself
      out.push(performance.now() - t0);
    }
    return out;
  }, longest);
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  console.log(`draw per frame over 240 playhead positions: median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms, max ${sorted.at(-1).toFixed(2)} ms (target below 8 ms)`);
  await page.context().close();
} finally {
  await env.close();
}
