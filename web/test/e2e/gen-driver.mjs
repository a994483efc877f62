// The ambient generator panel in the real program under a virtual display, driven through
// WebKitWebDriver: switching the generator on and pressing its play key makes the ALSA file
// output audible and the status report the music playing. A screenshot of both composing
// panels side by side is kept when a folder is given.
//
//   node gen-driver.mjs PROGRAM [SCREENSHOT_DIR]
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver or
// xvfb-run is missing here.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { checkSeedCluster, fail, reloadPage, runCheck, showAtFullSize, sizeOf, sleep, startCapture, wavPeak } from './driver-kit.mjs';

const RATE = 48000;
const shots = process.argv[3];
const PANEL = "document.querySelector('[data-group-key=gen]')";

await runCheck({ name: 'gen-driver', prefix: 'moravox-gen-' }, async (s, { wav }) => {
  await showAtFullSize(s);
  // The two composing panels side by side, both unfolded; the classical one synthesized.
  await reloadPage(s, 'the generator panel', `${PANEL} && ${PANEL}.querySelector('.gen-strip')`, `localStorage.setItem('moravox.bottomLayout2', JSON.stringify([['gen'], ['cls'], ['drumbox', 'arp', 'seq',
      'amp', 'chorus', 'flanger', 'phaser', 'dist', 'lofi', 'rotary', 'tremolo', 'vibrato', 'wah', 'echo', 'bbd',
      'reverb', 'eq', 'final']]));
    localStorage.setItem('moravox.fold:genmusic', 'false');
    localStorage.setItem('moravox.fold:clsmusic', 'false');
    localStorage.setItem('moravox.clsMusic', JSON.stringify({ soundSet: '', style: 1, ensemble: 0, seed: 2024,
      solo: Array(10).fill(false) }));`);
  await startCapture(s, wav, RATE);
  await sleep(1000);
  const quiet = wavPeak(wav, Math.max(44, sizeOf(wav) - RATE * 4)).peak;
  if (quiet > 0.001) fail(`the output was not silent before play (peak ${quiet.toFixed(4)})`);

  await checkSeedCluster(s, 'gen-driver', PANEL, '.gen-seed', 'moravox.genMusic');
  const from = sizeOf(wav);
  await s.script(`${PANEL}.scrollIntoView({ block: 'start' });
    const on = ${PANEL}.querySelector('.section-key');
    if (!on.classList.contains('on')) on.click();
    ${PANEL}.querySelector('.gen-play').click();`);
  await s.waitFor('the play key to show pause', `${PANEL}.querySelector('.gen-play').textContent === '❚❚'`);
  let peak = 0;
  for (let i = 0; i < 300 && peak < 0.01; ++i) {
    await sleep(100);
    peak = wavPeak(wav, from).peak;
  }
  console.log(`gen-driver: peak ${peak.toFixed(4)} after pressing play`);
  if (peak < 0.01) fail('the generator was not heard');
  const gen = (await s.invoke('meters', {})).value?.gen;
  if (!gen?.playing) fail(`the status does not report playing: ${JSON.stringify(gen)}`);
  console.log(`gen-driver: playing seed ${gen.seed}, root ${gen.root}, mode ${gen.mode}, ${Math.round(gen.bpm)} BPM`);
  await s.waitFor('the key display', `${PANEL}.querySelector('.gen-key').classList.contains('playing')`);
  await sleep(1500);
  if (shots) {
    mkdirSync(shots, { recursive: true });
    await s.screenshot(join(shots, 'composer-panels.png'));
    console.log(`gen-driver: screenshot ${join(shots, 'composer-panels.png')}`);
  }
  await s.script(`${PANEL}.querySelector('.gen-play').click();`);
});
