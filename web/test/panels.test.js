// The sound-design and effect panels on the real page in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openBrowser, openPage, pageStarted } from './support/browser.js';
import { initialPatch } from '../src/initial-patch.js';
import { panelParamsText } from '../src/panels/names.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const GROUPS = ['osc', 'fm', 'ring', 'mixer', 'analog', 'vcf', 'vca', 'mod', 'spectrum', 'arp', 'seq', 'gen', 'cls', 'final',
  'drumbox', 'amp', 'chorus', 'flanger', 'phaser', 'dist', 'lofi', 'rotary', 'tremolo', 'vibrato', 'wah', 'echo', 'bbd',
  'eq', 'reverb'];

// Everything at once: every source on, wavetables without names, a full route list, every
// effect on, every step of every track on, step values, a short noise list.
function heavyPatch() {
  const p = structuredClone(initialPatch);
  p.oscs.forEach((o, i) => Object.assign(o, { on: true, level: 0.9, source: i < 3 ? `wt:${i * 7}` : 'saw', wtName: '' }));
  p.noise = [{ on: true, kind: 'velvet', level: 0.5, pan: 0.2 }];
  p.mods = Array.from({ length: 32 }, (_, i) => ({ source: `lfo${(i % 5) + 1}`, dest: i % 2 ? 'cutoff' : 'pitch', amount: i }));
  for (const k of Object.keys(p.fx)) if (/On$|Enabled$/.test(k)) p.fx[k] = true;
  p.fx.drumboxMidiGm = true;
  p.fx.drumboxButtons = 0xffff;
  p.fx.reverbType = 'lush-unknown';
  p.seq.tracks.forEach((t) => { t.on = true; t.length = 64; t.steps.forEach((s) => { s.on = true; s.note = 24; }); });
  p.lfos.forEach((l, i) => { l.stepValues = Array.from({ length: 64 }, (_, k) => k - 32); l.dest = ['Pitch', 'Cutoff', 'Wave Scan', 'Pan', 'Off'][i]; });
  p.envs.pop();
  p.solo = 3;
  p.tuning = 'custom';
  return p;
}

async function started(patch, more = {}) {
  const page = await openPage(env, { backend: { replies: { get_params: patch, set_text_param: patch, ...more } } });
  await pageStarted(page);
  return page;
}

test('every group builds from the initial patch and from a heavy one, without errors', async () => {
  for (const patch of [initialPatch, heavyPatch()]) {
    const page = await started(patch);
    // The layout puts the groups in its columns, in the arrangement's order.
    const keys = await page.evaluate(() => [...document.querySelectorAll(
      '.panel > .panel-col > [data-group-key], .bottom-row > .panel-col > [data-group-key]')].map((e) => e.dataset.groupKey));
    assert.deepEqual([...keys].sort(), [...GROUPS].sort());
    const fx = await page.evaluate(() => [...document.querySelectorAll('.fx-mod')].map((g) => [g.dataset.groupKey,
      g.classList.contains(`fx-mod-${g.dataset.groupKey}`), !!g.querySelector(':scope > h3 .section-key'),
      g.classList.contains('folded')]));
    assert.equal(fx.length, 15);
    for (const [key, own, power, folded] of fx) {
      assert.ok(own && power, key);
      assert.equal(folded, patch === initialPatch && key !== 'drumbox', `${key}: an effect that is off is folded`);
    }
    assert.deepEqual(page.errors.filter((e) => !e.includes('favicon')), []);
    await page.context().close();
  }
});

test('the heavy patch: marks honour the solo, missing names and records are filled in the page only', async () => {
  const page = await started(heavyPatch(), {
    list_wavetables: [{ origin: 'Hydra', folder: 'F', name: 'G', entries: [{ index: 0, name: 'Zero', note: '' }, { index: 7, name: 'Seven', note: '' }] }],
  });
  await page.waitForFunction(() => document.querySelector('.osc-strip .osc-wt-label')?.textContent === 'Zero');
  const labels = await page.evaluate(() => [...document.querySelectorAll('.osc-wt-label')].slice(0, 3).map((e) => e.textContent));
  assert.deepEqual(labels, ['Zero', 'Seven', 'WT 14']);
  const marks = await page.evaluate(() => [...document.querySelectorAll('.osc-strip')].map((s) => (s.classList.contains('muted') ? 'm' : 'l')).join(''));
  assert.equal(marks, 'mmmlmmmmmm', 'only the soloed oscillator 4 sounds');
  const sync = await page.evaluate(async () => {
    const s = await import('/src/patch-sync.js');
    const p = s.getCurrentPatch();
    return [p.noise.length, p.noise[1].kind, p.noise[0].env.attack, p.oscs[0].wtName];
  });
  assert.deepEqual(sync, [2, 'white', 0.01, 'Zero']);
  const sent = (await page.commands()).filter((c) => ['set_param', 'set_text_param', 'set_all'].includes(c.name));
  assert.deepEqual(sent, [], 'filling in sends nothing');
  await page.context().close();
});

// Turns every control of every panel once, the way a hand would, and answers the names sent.
async function turnEveryControl(page) {
  return page.evaluate(async () => {
    const fire = (el, ev) => el.dispatchEvent(ev);
    const controls = [...document.querySelectorAll('[data-param]')];
    const turned = [];
    for (const el of controls) {
      const kind = el.dataset.kind;
      turned.push([el.dataset.param, el.dataset.send]);
      if (kind === 'knob') {
        const k = el.querySelector('.knob, .lever-slot');
        const atMin = k.getAttribute('aria-valuenow') === k.getAttribute('aria-valuemin');
        fire(k, new KeyboardEvent('keydown', { key: atMin ? 'End' : 'Home', bubbles: true }));
      } else if (kind === 'fader') {
        fire(el.querySelector('.fader-slot'), new MouseEvent('dblclick', { bubbles: true }));
      } else if (kind === 'pan') {
        fire(el.querySelector('.pan-bar'), new MouseEvent('dblclick', { bubbles: true }));
      } else if (kind === 'switch' || kind === 'toggle') {
        el.click();
      } else if (kind === 'word' || kind === 'choice') {
        const s = el.querySelector('select');
        s.selectedIndex = (s.selectedIndex + 1) % s.options.length;
        fire(s, new Event('change'));
      } else if (kind === 'text') {
        const input = el.querySelector('input');
        input.value = '1,2,3';
        fire(input, new Event('change'));
      } else {
        throw new Error(`no way to turn ${el.dataset.param} (${kind})`);
      }
    }
    await new Promise((r) => setTimeout(r, 150));
    return turned;
  });
}

// Step and track numbers follow one pattern; the list names the first ones.
const pattern = (sent) => sent.replace(/:seqStep\d+_\d+/, ':seqStep1_1').replace(/:seqTrack\d+/, ':seqTrack1');

test('every control sends a name of the checked list; the list is the one the tables give', async () => {
  const file = new URL('../../tests/data/web/panel_params.json', import.meta.url);
  assert.equal(readFileSync(file, 'utf8'), panelParamsText(),
    'tests/data/web/panel_params.json is stale: run npm run panel-params');
  const listed = new Set(JSON.parse(readFileSync(file, 'utf8')).params.map((p) => `${p.send}:${p.name}`));
  const page = await started(initialPatch);
  await page.clearLog();
  const turned = await turnEveryControl(page);
  const sent = (await page.commands()).filter((c) => c.name === 'set_param' || c.name === 'set_text_param')
    .map((c) => `${c.name === 'set_param' ? 'param' : 'text'}:${c.args.name}`);
  const sentSet = new Set(sent);
  const missing = turned.filter(([name, send]) => !sentSet.has(`${send}:${name}`)).map(([n]) => n);
  assert.deepEqual([...new Set(missing)], [], 'every control turned sends its own name');
  const unlisted = [...sentSet].filter((s) => !listed.has(pattern(s)));
  assert.deepEqual(unlisted, [], 'every name sent is in the list the backend checks');
  assert.ok(turned.length > 600, `${turned.length} controls`);
  // Words go out with set_text_param, numbers with set_param.
  const args = (await page.commands('set_text_param')).map((c) => typeof c.args.value);
  assert.deepEqual([...new Set(args)], ['string']);
  assert.deepEqual([...new Set((await page.commands('set_param')).map((c) => typeof c.args.value))], ['number']);
  assert.deepEqual(page.errors.filter((e) => !e.includes('favicon')), []);
  await page.context().close();
});

test('an LFO aimed at the cutoff offers ±128, at pitch ±24; the initial amount is kept', async () => {
  const page = await started(initialPatch);
  const range = (name) => page.evaluate((n) => {
    const k = document.querySelector(`[data-param="${n}"] .knob, [data-param="${n}"] .lever-slot`);
    return [Number(k.getAttribute('aria-valuemin')), Number(k.getAttribute('aria-valuemax')), Number(k.getAttribute('aria-valuenow'))];
  }, name);
  assert.deepEqual(await range('lfo1Amount'), [-128, 128, 128], 'the stored 800 shows at the end of the travel');
  assert.equal(await page.evaluate(async () => (await import('/src/patch-sync.js')).getCurrentPatch().lfos[0].amount), 800);
  assert.deepEqual(await range('lfo2Amount'), [-1, 1, 0]);
  // Choosing pitch: the answer comes back and the LFO pane is rebuilt with the new span.
  await page.evaluate(() => {
    window.__replies.set_text_param = (a) => {
      const p = structuredClone(window.__lastPatch);
      p.lfos[1].dest = a.value;
      return p;
    };
  });
  await page.evaluate(async () => { window.__lastPatch = (await import('/src/patch-sync.js')).getCurrentPatch(); });
  await page.evaluate(() => {
    const s = document.querySelector('[data-param="lfo2Dest"] select');
    s.value = 'Pitch';
    s.dispatchEvent(new Event('change'));
  });
  await page.waitForFunction(() => document.querySelector('[data-param="lfo2Amount"] .knob')?.getAttribute('aria-valuemax') === '24');
  assert.deepEqual(await range('lfo2Amount'), [-24, 24, 0]);
  await page.context().close();
});

test('drum-map: sent on build, on either switch, and when a rhythm starts the drum box', async () => {
  const page = await started(initialPatch);
  const events = () => page.evaluate(() => window.__drumMap.splice(0));
  await page.evaluate(() => {
    window.__drumMap = [];
    window.addEventListener('drum-map', (e) => window.__drumMap.push(e.detail));
  });
  const rebuild = () => page.evaluate(async () => {
    const s = await import('/src/patch-sync.js');
    (await import('/src/frame.js')).rebuildPanel(s.getCurrentPatch());
  });
  await rebuild();
  assert.deepEqual(await events(), [false], 'built with the drum box off');
  const click = (sel) => page.evaluate((s) => document.querySelector(s).click(), sel);
  await click('[data-param="fxDrumboxMidiGm"]');
  assert.deepEqual(await events(), [false], 'GM on, drum box still off');
  await click('.fx-mod-drumbox > h3 .section-key');
  assert.deepEqual(await events(), [true], 'drum box on with GM');
  await click('[data-param="fxDrumboxMidiGm"]');
  assert.deepEqual(await events(), [false]);
  await click('[data-param="fxDrumboxMidiGm"]');
  await click('.fx-mod-drumbox > h3 .section-key');
  assert.deepEqual(await events(), [true, false]);
  assert.equal(await page.evaluate(() => document.querySelector('.fx-mod-drumbox').classList.contains('folded')), false,
    'the drum box is never folded by its switch');
  await page.clearLog();
  await click('.drum-rhythm');
  assert.deepEqual(await events(), [true], 'playing a rhythm switched the drum box on');
  const sent = (await page.commands()).filter((c) => ['set_param', 'set_text_param'].includes(c.name)).map((c) => `${c.args.name}=${c.args.value}`);
  assert.deepEqual(sent, ['fxDrumboxButtons=1', 'fxDrumboxEnabled=on']);
  // The effect switch folds an effect without storing it, and brings the stored fold back.
  await click('.fx-mod-reverb > h3 .section-key');
  assert.equal(await page.evaluate(() => document.querySelector('.fx-mod-reverb').classList.contains('folded')), false);
  await click('.fx-mod-reverb > h3 .section-key');
  assert.equal(await page.evaluate(() => document.querySelector('.fx-mod-reverb').classList.contains('folded')), true);
  // The open state written when the group was made stays.
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.fold:fx-reverb')), 'false');
  await page.context().close();
});

test('the tabs: the modulation tab is kept, the matrix edits the routes as a whole patch', async () => {
  const page = await started(initialPatch);
  await page.evaluate(() => document.querySelector('.mod-group .panel-tab[data-tab="matrix"]').click());
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.modTab')), '"matrix"');
  await page.clearLog();
  await page.evaluate(() => {
    const amount = document.querySelector('.mod-route[data-route="0"] .mod-amount');
    amount.value = '12';
    amount.dispatchEvent(new Event('change'));
  });
  await page.waitForFunction(() => window.__log.some((e) => e.name === 'set_all'));
  const [call] = await page.commands('set_all');
  assert.deepEqual(call.args.params.mods[0], { source: 'env2', dest: 'cutoff', amount: 12 });
  assert.equal(call.args.params.mods.length, 6);
  await page.waitForFunction(() => document.querySelector('.mod-route[data-route="0"] .mod-amount')?.value === '12');
  assert.equal(await page.evaluate(() => document.querySelector('.mod-group .panel-tab.on').dataset.tab), 'matrix',
    'the rebuilt group opens the kept tab');
  await page.context().close();
});

test('a double click resets a knob to the page default, or to the value it was built with', async () => {
  const page = await started(initialPatch);
  await page.clearLog();
  for (const name of ['env3Sustain', 'dFilterCutoff', 'lfo1Rate']) {
    await page.evaluate((n) => {
      const k = document.querySelector(`[data-param="${n}"] .knob, [data-param="${n}"] .lever-slot`);
      k.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true }));
      k.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    }, name);
  }
  const sent = (await page.commands('set_param')).map((c) => `${c.args.name}=${c.args.value}`);
  assert.deepEqual(sent, ['env3Sustain=0', 'env3Sustain=0.5', 'dFilterCutoff=0', 'dFilterCutoff=128', 'lfo1Rate=0.001', 'lfo1Rate=4']);
  await page.context().close();
});

test('solo and on keys: the marks follow the answer', async () => {
  const page = await started(initialPatch);
  await page.evaluate(() => {
    window.__replies.set_param = (a) => (a.name === 'solo' ? [{ path: '/solo', value: a.value }]
      : [{ path: `/oscs/${Number(a.name.slice(3, -2)) - 1}/on`, value: a.value > 0.5 }]);
  });
  const marks = () => page.evaluate(() => [...document.querySelectorAll('.mix-strip')].map((s) => (s.classList.contains('muted') ? 'm' : 'l')).join(''));
  assert.equal(await marks(), 'llmmmmmmmm');
  await page.evaluate(() => document.querySelector('.mix-strip[data-source="1"] .mix-solo').click());
  await page.waitForFunction(() => document.querySelector('.mix-strip[data-source="0"]').classList.contains('muted'));
  assert.equal(await marks(), 'mlmmmmmmmm');
  await page.evaluate(() => document.querySelector('.mix-strip[data-source="1"] .mix-solo').click());
  await page.waitForFunction(() => !document.querySelector('.mix-strip[data-source="0"]').classList.contains('muted'));
  await page.evaluate(() => document.querySelector('.osc-strip[data-source="2"] .osc-on').click());
  await page.waitForFunction(() => !document.querySelector('.mix-strip[data-source="2"]').classList.contains('muted'));
  assert.equal(await marks(), 'lllmmmmmmm');
  const sent = (await page.commands('set_param')).map((c) => `${c.args.name}=${c.args.value}`);
  assert.deepEqual(sent, ['solo=1', 'solo=-1', 'osc3On=1']);
  await page.context().close();
});
