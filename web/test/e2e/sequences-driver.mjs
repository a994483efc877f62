// The real program under a virtual display, driven through WebKitWebDriver: a factory
// sequence auditioned from the sequence browser with Preview held is heard in the ALSA file
// output; Cancel puts back the sequence that was live before, releases the note, and the
// output falls silent again.
//
//   node sequences-driver.mjs PROGRAM
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver or
// xvfb-run is missing here.
import { isDeepStrictEqual } from 'node:util';
import { fail, runCheck, showAtFullSize, sizeOf, sleep, startCapture, wavPeak } from './driver-kit.mjs';

const NAME = 'sequences-driver';
const RATE = 48000;
const STATUS = "document.querySelector('.footer .muted')?.textContent";

async function liveSeq(s) {
  const reply = await s.invoke('get_params', {});
  if (reply.error) fail(`get_params: ${reply.error}`);
  return reply.value?.seq;
}

// Waits for a stretch of new output whose peak passes the test; answers that peak.
async function waitForOutput(s, wav, what, pass, stretchBytes = RATE * 4 / 2) {
  for (let i = 0; i < 100; ++i) {
    const from = sizeOf(wav);
    for (let j = 0; j < 50 && sizeOf(wav) < from + stretchBytes; ++j) await sleep(50);
    const { peak } = wavPeak(wav, from, sizeOf(wav));
    if (pass(peak)) return peak;
  }
  fail(`the output was never ${what}`);
}

await runCheck({ name: NAME, prefix: 'moravox-sequences-' }, async (s, { wav }) => {
  await showAtFullSize(s);
  await startCapture(s, wav, RATE);
  const before = await liveSeq(s);
  if (!before || typeof before !== 'object') fail('get_params holds no sequence');
  const quiet = await waitForOutput(s, wav, 'silent before the audition', (p) => p < 0.001);

  await s.script("document.querySelector('.seq-browse').click();");
  await s.waitFor('the factory sequences', "document.querySelector('.seq-browser .seq-row')", 300);
  const chosen = await s.script(`
    const row = [...document.querySelectorAll('.seq-browser .seq-row')]
      .find((r) => r.querySelector('.seq-row-origin').textContent === 'Factory Seq');
    row.querySelector('.seq-row-name').click();
    return { id: row.dataset.id, name: row.querySelector('.seq-row-name').textContent };`);
  await s.waitFor('the audition', `${STATUS} === ${JSON.stringify(`Sequence: ${chosen.name} (auditioning)`)}`);
  const auditioned = await liveSeq(s);
  if (auditioned?.name !== chosen.name || auditioned?.enabled !== true || auditioned?.origin !== 'factory') {
    fail(`the live sequence is ${JSON.stringify({ name: auditioned?.name, enabled: auditioned?.enabled })} while auditioning ${chosen.name}`);
  }

  await s.script("document.querySelector('.seq-browser .seq-preview').click();");
  await s.waitFor('Preview lit', "document.querySelector('.seq-browser .seq-preview.on')");
  const heard = await waitForOutput(s, wav, 'heard with Preview held', (p) => p >= 0.01);

  await s.script("document.querySelector('.seq-browser .seq-cancel').click();");
  await s.waitFor('the cancel', `${STATUS} === 'Cancelled'`);
  const after = await liveSeq(s);
  // By value: the key order of a set the page sent back is not the backend's own.
  if (!isDeepStrictEqual(after, before)) {
    fail(`after Cancel the live sequence is ${JSON.stringify(after).slice(0, 300)}, not the one before`);
  }
  // The preview note was released: the output dies away.
  const tail = await waitForOutput(s, wav, 'silent again after Cancel', (p) => p < 0.001);
  console.log(`${NAME}: ${chosen.name} (${chosen.id}): peak ${heard.toFixed(4)} with Preview held; `
    + `${quiet.toFixed(4)} before and ${tail.toFixed(4)} after`);
});
