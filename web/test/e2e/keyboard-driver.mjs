// The real program under a virtual display, driven through WebKitWebDriver over the W3C
// WebDriver protocol on loopback: a click on a key of the on-screen keyboard sends `note_on`,
// and the program's ALSA output (a WAV file behind a file PCM, this machine has no sound
// card) is silent before the click and carries sound after it.
//
//   node keyboard-driver.mjs PROGRAM
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver
// cannot be started here. With MORAVOX_DRIVER_KEEP set, the captured WAV stays for a look.
// The output is not paced on the null device: the WAV grows by tens of MB a second, and the
// test keeps its run short.
import {
  fail, middleKey, runCheck, showAtFullSize, sizeOf, sleep, startCapture, wavPeak,
} from './driver-kit.mjs';

await runCheck({ name: 'keyboard-driver', prefix: 'moravox-driver-' }, async (s, { wav }) => {
  await showAtFullSize(s);
  const zoom = await s.script('return document.documentElement.style.zoom;');
  if (zoom !== '') fail(`the page is still zoomed (${zoom})`);

  // Every message the page posts to the shell, recorded on its way out.
  await s.script(`
    const handler = window.webkit.messageHandlers.moravox;
    const post = handler.postMessage.bind(handler);
    window.__sent = [];
    handler.postMessage = (message) => { window.__sent.push(JSON.parse(JSON.stringify(message))); return post(message); };
  `);

  await startCapture(s, wav, 48000);
  await sleep(200);
  // The last few seconds of sound before the click.
  const beforeBytes = sizeOf(wav);
  const before = wavPeak(wav, Math.max(44, beforeBytes - 48000 * 4 * 5), beforeBytes);

  const { note, x, y } = await middleKey(s);
  // A click held for a moment, so that the note sounds before it is released.
  await s.press(x, y, 400);
  await sleep(400);

  const sent = await s.script('return window.__sent;');
  const invoked = sent.filter((m) => m.kind === 'invoke');
  const noteOn = invoked.find((m) => m.name === 'note_on');
  if (!noteOn) fail(`no note_on was sent; the page sent ${JSON.stringify(invoked.map((m) => m.name))}`);
  if (noteOn.args?.note !== note) fail(`note_on carried ${JSON.stringify(noteOn.args)}, the key is ${note}`);
  if (!invoked.some((m) => m.name === 'note_off' && m.args?.note === note)) fail('the release sent no note_off');

  // The sound reaches the file a period or two behind the engine.
  let after = { peak: 0, frames: 0 };
  for (let i = 0; i < 150 && after.peak < 0.01; ++i) {
    after = wavPeak(wav, beforeBytes);
    if (after.peak < 0.01) await sleep(100);
  }
  console.log(`keyboard-driver: note_on ${JSON.stringify(noteOn.args)}; peak before the click ${before.peak.toFixed(5)} ` +
    `over ${before.frames} frames, after it ${after.peak.toFixed(5)} over ${after.frames} frames`);
  if (before.frames === 0) fail('the output wrote no frames before the click');
  if (before.peak > 1e-3) fail('the output was not silent before the click');
  if (after.peak < 0.01) fail('the captured output stayed silent after the click');
});
