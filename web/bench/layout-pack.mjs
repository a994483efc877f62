// Benchmark: one packing pass over every group of both containers at three widths, in
// headless Chromium. Each pass sets every column's width and reads its height back, as a
// window resize does; the target is one animation frame (16 ms).
//
//   node bench/layout-pack.mjs
import { openBrowser, openPage } from '../test/support/browser.js';

const env = await openBrowser();
try {
  const page = await openPage(env, { path: '/test/fixtures/kit.html', viewport: { width: 2700, height: 1200 } });
  await page.waitForFunction(() => window.kitReady === true);
  const results = await page.evaluate(async () => {
    const layout = await import('/src/layout.js');
    const host = document.getElementById('host');
    const top = document.createElement('div');
    top.className = 'panel';
    const bottom = document.createElement('div');
    bottom.className = 'bottom-row';
    host.append(top, bottom);
    // Groups with a body of a few dozen controls each, so that a height read lays out real content.
    const make = (keys) => keys.map((k, i) => {
      const { el, body } = layout.buildGroup(k, k.toUpperCase());
      body.style.display = 'flex';
      body.style.flexWrap = 'wrap';
      body.style.gap = '6px';
      for (let c = 0; c < 24 + (i % 5) * 6; ++c) {
        const knob = document.createElement('div');
        knob.style.cssText = 'width: 52px; height: 64px; border: 1px solid #333;';
        knob.textContent = `${k}${c}`;
        body.append(knob);
      }
      layout.makeFoldable(el, k);
      return [k, el];
    });
    layout.registerLayout(top, make(layout.TOP_DEFAULT_LAYOUT.flat()), layout.TOP_DEFAULT_LAYOUT, 'panelLayout');
    layout.registerLayout(bottom, make(layout.BOTTOM_DEFAULT_LAYOUT.flat()), layout.BOTTOM_DEFAULT_LAYOUT, 'bottomLayout2');
    const out = {};
    for (const width of [980, 1600, 2600]) {
      host.style.width = `${width}px`;
      const times = [];
      for (let run = 0; run < 40; ++run) {
        // A width change each run, so that every pass lays the columns out anew.
        host.style.width = `${width - (run % 2)}px`;
        const t0 = performance.now();
        layout.packContainer(top);
        layout.packContainer(bottom);
        times.push(performance.now() - t0);
      }
      times.sort((a, b) => a - b);
      out[width] = { median: times[20], max: times[times.length - 1], height: top.offsetHeight + bottom.offsetHeight };
    }
    return out;
  });
  for (const [width, r] of Object.entries(results)) {
    console.log(`pack both containers (29 groups) at ${width} px: median ${r.median.toFixed(2)} ms, ` +
      `max ${r.max.toFixed(2)} ms (packed height ${r.height} px)`);
  }
} finally {
  await env.close();
}
