// The classical composer's Sound selector, mounted in a test page with a settings send
// of its own, with the recording fake backend in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage } from './support/browser.js';
import { waitStatus } from './support/sources.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const font = (file, name, error = '') => ({ file, name, error, presets: error ? [] : [{ name: 'P', bank: 0, program: 0, family: 'Piano' }] });
// The three that Debian's packages install.
const DEBIAN = [font('FluidR3_GM.sf2', 'Fluid R3 GM'), font('MuseScore_General_Lite.sf3', 'MuseScore General Lite'),
  font('TimGM6mb.sf2', 'TimGM6mb')];

// Mounts the selector with settings; sends are counted in window.sent (copies of the
// settings), play starts in window.started.
async function mounted(replies, settings) {
  const page = await openPage(env, { path: '/test/fixtures/sources.html', backend: { replies } });
  await page.waitForFunction(() => window.sourcesReady === true);
  await page.evaluate((s) => {
    window.settings = s;
    window.sent = [];
    window.started = 0;
    window.playing = false;
    window.selector = window.sources.sound.buildSoundSelector({
      settings: s,
      sendSettings: () => {
        window.sent.push(JSON.parse(JSON.stringify(s)));
        window.sources.bridge.invokeCommand('cls_set', { settings: s }).catch((e) => window.sources.bridge.showStatus(String(e)));
      },
      isPlaying: () => window.playing,
      onStarted: () => { window.started += 1; window.playing = true; },
    });
    document.body.append(window.selector.el);
  }, settings);
  await page.waitForFunction(() => document.querySelectorAll('.cls-sound-select option').length > 0);
  return page;
}

const options = (page) => page.evaluate(() => [...document.querySelectorAll('.cls-sound-select option')]
  .map((o) => [o.value, o.textContent, o.title]));

test('Sound selector: the choices of a list; an unknown sound set is cleared and sent', async () => {
  let page = await mounted({ soundfont_list: DEBIAN }, { soundSet: 'Gone.sf3', on: false });
  assert.deepEqual(await options(page), [['', 'Synthesized', ''],
    ['MuseScore_General_Lite.sf3', 'MuseScore', 'MuseScore_General_Lite.sf3']]);
  assert.equal(await page.locator('.cls-sound-select').inputValue(), '');
  assert.deepEqual(await page.evaluate(() => window.sent.map((s) => s.soundSet)), ['']);
  assert.equal(await page.locator('.cls-sound').locator('.hw-field-label').textContent(), 'Sound');
  assert.match(await page.locator('.cls-sound-select').getAttribute('data-help'), /^The orchestra’s sound: Moravox’s own synthesis/);
  await page.context().close();

  // Faulty and .sf2 files give no choice; names are matched in any case; the known set stays.
  const list = [font('timbres.sf3', 'X', 'timbres.sf3: broken'), font('Orchestra.SF3', 'Small ORCHESTRA kit'),
    font('Other.sf3', 'MUSESCORE alike'), font('MuseScore2.sf3', 'second'), font('musescore.sf2', 'sf2')];
  page = await mounted({ soundfont_list: list }, { soundSet: 'Orchestra.SF3', on: true });
  assert.deepEqual((await options(page)).map(([v, l]) => [v, l]),
    [['', 'Synthesized'], ['Other.sf3', 'MuseScore'], ['Orchestra.SF3', 'Small Orchestra']]);
  assert.equal(await page.locator('.cls-sound-select').inputValue(), 'Orchestra.SF3');
  assert.deepEqual(await page.evaluate(() => window.sent), []);
  await page.context().close();

  // Without any .sf3 file an unknown set is shown as "Synthesized" but not cleared.
  page = await mounted({ soundfont_list: [font('TimGM6mb.sf2', 'TimGM6mb')] }, { soundSet: 'Gone.sf3' });
  assert.equal(await page.locator('.cls-sound-select').inputValue(), '');
  assert.deepEqual(await page.evaluate(() => [window.sent.length, window.settings.soundSet]), [0, 'Gone.sf3']);
  await page.context().close();
});

test('Sound selector: choosing sends the settings; cls_set not built shows its error', async () => {
  const page = await mounted({ soundfont_list: DEBIAN }, { soundSet: '', on: false });
  await page.locator('.cls-sound-select').selectOption('MuseScore_General_Lite.sf3');
  await page.waitForFunction(() => window.sent.length === 1);
  assert.equal(await page.evaluate(() => window.settings.soundSet), 'MuseScore_General_Lite.sf3');
  // The unbuilt command's error reaches the status line after the loading message.
  await waitStatus(page, 'cls_set: not available in this build', '.status-line');
  await page.locator('.cls-sound-select').selectOption('');
  await waitStatus(page, 'cls_set: not available in this build', '.status-line');
  assert.deepEqual(await page.evaluate(() => window.sent.map((s) => s.soundSet)), ['MuseScore_General_Lite.sf3', '']);
  // Pressing the selector reads the list afresh.
  await page.clearLog();
  await page.locator('.cls-sound-select').dispatchEvent('pointerdown');
  await page.waitForFunction(() => window.__log.some((e) => e.name === 'soundfont_list'));
  await page.context().close();
});

test('Sound selector: the loading line from the meters, and a play that waits for the orchestra', async () => {
  const page = await mounted({ soundfont_list: DEBIAN, cls_play: null, cls_set: null,
    meters: { osc: [], cls: { loadDone: 3, loadTotal: 92, ready: 0 } } },
  { soundSet: 'MuseScore_General_Lite.sf3', on: false });
  await page.waitForFunction(() => !document.querySelector('.cls-loading').hidden);
  const text = await page.locator('.cls-loading').textContent();
  assert.match(text, /^Loading the orchestra… 3\/92 \(\d+\.\d s\)$/);
  assert.equal(await page.evaluate(() => window.selector.requestPlay()), false);
  await waitStatus(page, 'The orchestra is still loading: the music starts as soon as it is ready.', '.status-line');
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.__log.filter((e) => e.name === 'cls_play').length), 0);
  // The clock runs from the first reply of this load.
  await page.waitForFunction(() => /\(0\.[3-9] s\)|\([1-9]/.test(document.querySelector('.cls-loading').textContent));

  await page.evaluate(() => { window.__replies.meters = { osc: [], cls: { loadDone: 0, loadTotal: 0, ready: 1 } }; });
  await page.waitForFunction(() => window.started === 1);
  assert.equal(await page.evaluate(() => document.querySelector('.cls-loading').hidden), true);
  const calls = await page.evaluate(() => window.__log.filter((e) => e.name === 'cls_play' || e.name === 'cls_set')
    .map((e) => [e.name, e.name === 'cls_play' ? e.args : e.args.settings.on]));
  assert.deepEqual(calls, [['cls_set', true], ['cls_play', { play: true }]]);
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.__log.filter((e) => e.name === 'cls_play').length), 1, 'started once');
  // Ready and playing: a play request goes through at once.
  assert.equal(await page.evaluate(() => window.selector.requestPlay()), true);
  await page.context().close();
});
