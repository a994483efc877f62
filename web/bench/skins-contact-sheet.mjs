// Not a test: a contact sheet of the materials and knob skins, to be looked at. In headless
// Chromium, under the default theme's colours, each material is applied to the root in turn
// and one plate photographed (its name, a note in the plate's text colours and three painted
// knobs), then each knob skin on a plain plate with knobs at the minimum, middle and maximum.
// The shots are laid out on one page and saved as one PNG.
//   node bench/skins-contact-sheet.mjs OUT.png
import { writeFileSync } from 'node:fs';
import { openBrowser, openPage } from '../test/support/browser.js';

const out = process.argv[2] || '/tmp/skins-contact-sheet.png';

// The default theme's own variables and the plate it derives, as the theme applies them.
const TOLVANE = {
  'app-bg': 'radial-gradient(1200px 600px at 50% -10%, rgba(95,196,255,.16), transparent 60%), linear-gradient(180deg, #102658, #04091C)',
  bg: '#04091C', panel: '#08142F', 'panel-alt': '#0C1C42', fg: '#EAF4FF', 'fg-dim': '#8FA9CC', accent: '#1E9BFF',
  'accent-soft': '#5FC4FF', 'accent-fg': '#FFFFFF', cursor: 'rgba(30,155,255,.30)', border: 'rgba(95,196,255,.18)',
  track: '#122244', glow: 'rgba(30,155,255,.55)', radius: '14px', 'radius-sm': '9px',
  'group-bg': 'rgb(16, 39, 92)', 'group-border': 'rgb(22, 54, 127)', 'plate-hi': 'rgba(255,255,255,0.22)',
  'plate-lo': 'rgba(0,0,0,0.60)', 'plate-shadow': 'rgba(0,0,0,0.55)',
};

const env = await openBrowser();
try {
  const page = await openPage(env, { path: '/test/fixtures/skins.html', viewport: { width: 1400, height: 900 } });
  await page.waitForFunction(() => window.skinsReady === true);
  await page.evaluate((theme) => {
    window.applyTheme = () => {
      const root = document.documentElement;
      for (let i = root.style.length - 1; i >= 0; i--) {
        const name = root.style[i];
        if (name.startsWith('--')) root.style.removeProperty(name);
      }
      for (const [k, v] of Object.entries(theme)) root.style.setProperty(`--${k}`, v);
      root.style.colorScheme = 'dark';
      document.body.style.background = 'var(--app-bg)';
      document.body.style.padding = '14px';
    };
    window.plate = (title, note, values, size) => {
      const host = document.getElementById('host');
      host.textContent = '';
      const group = document.createElement('section');
      group.className = 'group';
      group.style.cssText = 'display:inline-block; width:300px; margin:14px';
      const h3 = document.createElement('h3');
      h3.textContent = title;
      const p = document.createElement('div');
      p.textContent = note;
      p.style.cssText = 'font-size:12px; margin:0 0 4px';
      const dim = document.createElement('div');
      dim.className = 'ctl-label';
      dim.textContent = 'Cutoff · Resonance · Drive';
      dim.style.textAlign = 'left';
      const row = document.createElement('div');
      row.style.cssText = 'display:flex; gap:6px; align-items:flex-end';
      for (const v of values) {
        row.append(window.skins.controls.buildKnob({ label: 'Cutoff', value: v, range: { min: 0, max: 1 }, size }));
      }
      group.append(h3, p, dim, row);
      host.append(group);
    };
  }, TOLVANE);

  const shots = [];
  const materials = await page.evaluate(() => window.skins.materials.MATERIALS.map((m) => [m.id, m.name, m.note]));
  for (const [id, name, note] of materials) {
    await page.evaluate(([mid, n, t]) => {
      window.applyTheme();
      const { materials: mats, knobSkins } = window.skins;
      mats.applyMaterial(mats.findMaterial(mid));
      knobSkins.applyKnobStyle(knobSkins.findKnobStyle('painted'));
      window.plate(n, t, [0, 0.5, 1], 'md');
    }, [id, name, note]);
    await page.waitForTimeout(60);
    shots.push((await page.locator('.group').screenshot()).toString('base64'));
  }
  const knobShots = [];
  const styles = await page.evaluate(() => window.skins.knobSkins.KNOB_STYLES.map((s) => [s.id, s.name, s.note]));
  for (const [id, name, note] of styles) {
    await page.evaluate(([sid, n, t]) => {
      window.applyTheme();
      const { materials: mats, knobSkins } = window.skins;
      mats.applyMaterial(mats.findMaterial('original'));
      knobSkins.applyKnobStyle(knobSkins.findKnobStyle(sid));
      window.plate(n, t, [0, 0.5, 1], 'xl');
    }, [id, name, note]);
    if (id !== 'painted') {
      await page.waitForFunction(() => [...document.querySelectorAll('.knob-img')].every((el) => el.offsetWidth > 0));
    }
    await page.waitForTimeout(120);
    knobShots.push((await page.locator('.group').screenshot()).toString('base64'));
  }
  await page.evaluate(([a, b]) => {
    window.applyTheme();
    const host = document.getElementById('host');
    host.textContent = '';
    host.style.cssText = 'display:flex; flex-wrap:wrap; gap:4px; width:1880px';
    for (const src of [...a, ...b]) {
      const img = document.createElement('img');
      img.src = `data:image/png;base64,${src}`;
      host.append(img);
    }
  }, [shots, knobShots]);
  await page.setViewportSize({ width: 1920, height: 1000 });
  await page.waitForTimeout(300);
  writeFileSync(out, await page.screenshot({ fullPage: true }));
  console.log(`contact sheet: ${shots.length} materials, ${knobShots.length} knob styles at three values → ${out}`);
} finally {
  await env.close();
}
