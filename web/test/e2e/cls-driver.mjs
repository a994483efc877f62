// The classical composer panel in the real program under a virtual display, driven through
// WebKitWebDriver: with the synthesized orchestra, pressing the panel's play key makes the
// ALSA file output audible, the status reports the movement playing and the score view has
// its notes. A screenshot of the panel is kept when a folder is given.
//
//   node cls-driver.mjs PROGRAM [SCREENSHOT_DIR]
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver or
// xvfb-run is missing here.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { checkSeedCluster, fail, reloadPage, runCheck, showAtFullSize, sizeOf, sleep, startCapture, wavPeak } from './driver-kit.mjs';

const RATE = 48000;
const shots = process.argv[3];
const PANEL = "document.querySelector('[data-group-key=cls]')";

await runCheck({ name: 'cls-driver', prefix: 'moravox-cls-' }, async (s, { wav }) => {
  await showAtFullSize(s);
  // The synthesized orchestra (no SoundFont to wait for), the settings of this version.
  await reloadPage(s, 'the classical panel', `${PANEL} && ${PANEL}.querySelector('.cls-strip')`, `localStorage.setItem('moravox.clsMusic', JSON.stringify({ soundSet: '', style: 1, ensemble: 0,
      seed: 2024, solo: Array(10).fill(false), volume: 90 }));
    localStorage.setItem('moravox.fold:clsmusic', 'false');`);
  await startCapture(s, wav, RATE);
  await s.waitFor('the score of the first movement', `!${PANEL}.querySelector('.cls-score-msg').textContent`, 600);

  await checkSeedCluster(s, 'cls-driver', PANEL, '.cls-seed', 'moravox.clsMusic');
  const from = sizeOf(wav);
  await s.script(`${PANEL}.scrollIntoView({ block: 'start' }); ${PANEL}.querySelector('.cls-play').click();`);
  await s.waitFor('the play key to show pause', `${PANEL}.querySelector('.cls-play').textContent === '❚❚'`);
  let peak = 0;
  for (let i = 0; i < 300 && peak < 0.01; ++i) {
    await sleep(100);
    peak = wavPeak(wav, from).peak;
  }
  console.log(`cls-driver: peak ${peak.toFixed(4)} after pressing play`);
  if (peak < 0.01) fail('the movement was not heard');
  const meters = (await s.invoke('meters', {})).value;
  const cls = meters?.cls;
  if (!cls?.playing) fail(`the status does not report playing: ${JSON.stringify(cls)}`);
  console.log(`cls-driver: playing seed ${cls.seed} movement ${cls.movement} "${cls.kind}", bar ${cls.bar}/${cls.bars}, ${Math.round(cls.bpm)} BPM`);
  await s.waitFor('the now-playing lines', `${PANEL}.querySelector('.cls-now').classList.contains('playing')`);
  await sleep(1500);
  if (shots) {
    mkdirSync(shots, { recursive: true });
    await s.screenshot(join(shots, 'cls-panel.png'));
    console.log(`cls-driver: screenshot ${join(shots, 'cls-panel.png')}`);
  }
  await s.script(`${PANEL}.querySelector('.cls-play').click();`);
});
