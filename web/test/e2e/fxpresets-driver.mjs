// The real program under a virtual display, driven through WebKitWebDriver with a data folder
// of its own: the FX Presets dialog opens from the Final Mixer with the 200 factory presets;
// a click on a long reverb switches the reverb on in the backend's patch, and a short note
// rings on after its release in the ALSA file output, louder than the same note before.
//
//   node fxpresets-driver.mjs PROGRAM
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver or
// xvfb-run is missing here.
import { fail, leftChannel, runCheck, showAtFullSize, sizeOf, sleep, startCapture } from './driver-kit.mjs';

const NAME = 'fxpresets-driver';
const RATE = 48000;
const FRAME_BYTES = 4;
const STATUS = "document.querySelector('.footer .muted')?.textContent";

const rms = (xs) => Math.sqrt(xs.reduce((s, x) => s + x * x, 0) / Math.max(1, xs.length));

// A short note; answers the RMS of the output between 0.5 s and 1 s after its release.
async function tailAfterNote(s, wav) {
  const on = await s.invoke('note_on', { note: 60, velocity: 1 });
  if (on.error) fail(`note_on: ${on.error}`);
  await sleep(150);
  const off = await s.invoke('note_off', { note: 60 });
  if (off.error) fail(`note_off: ${off.error}`);
  const released = sizeOf(wav);
  const want = released + RATE * FRAME_BYTES * 1.2;
  for (let i = 0; i < 200 && sizeOf(wav) < want; i++) await sleep(50);
  if (sizeOf(wav) < want) fail('the output stopped growing after the note');
  const tail = rms(leftChannel(wav, released + RATE * FRAME_BYTES * 0.5, released + RATE * FRAME_BYTES * 1.0));
  // The reverb's own tail dies away before the next note.
  await sleep(200);
  return tail;
}

async function fxOf(s) {
  const reply = await s.invoke('get_params', {});
  if (reply.error) fail(`get_params: ${reply.error}`);
  return reply.value?.fx ?? {};
}

await runCheck({ name: NAME, prefix: 'moravox-fxpresets-' }, async (s, { wav }) => {
  await showAtFullSize(s);
  await startCapture(s, wav, RATE);
  if ((await fxOf(s)).reverbOn !== false) fail('the start patch already has its reverb on');
  const dry = await tailAfterNote(s, wav);

  await s.script("document.querySelector('.final-mix .fx-cluster .fxp-open').click();");
  await s.waitFor('the dialog with its presets', "document.querySelector('.fxp-root[data-ready]')", 600);
  const count = await s.script("return document.querySelector('.modal-fxpresets .pb-count').textContent;");
  if (count !== '200 presets') fail(`the dialog shows "${count}"`);

  // The longest reverb among the presets that use nothing else.
  const list = (await s.invoke('list_fxpresets', {})).value ?? [];
  let pick = null;
  for (const e of list.filter((x) => x.uses.length === 1 && x.uses[0] === 'reverb')) {
    const text = (await s.invoke('load_fxpreset', { path: e.path })).value;
    const time = JSON.parse(text).fx.reverbTime;
    if (!pick || time > pick.time) pick = { entry: e, time };
  }
  if (!pick) fail('no factory preset uses the reverb alone');
  await s.script(`document.querySelector('.pb-folder[data-folder=${JSON.stringify(pick.entry.folder)}]').click();`);
  await s.script(`[...document.querySelectorAll('.fxp-row')].find((r) => r.dataset.path === ${JSON.stringify(pick.entry.path)}).click();`);
  await s.waitFor('the apply', `${STATUS} === ${JSON.stringify(`FX preset: ${pick.entry.name}`)}`);
  if ((await fxOf(s)).reverbOn !== true) fail('get_params has no reverb after the apply');
  const wet = await tailAfterNote(s, wav);
  if (!(wet > dry * 2 && wet > 1e-4)) fail(`the note rings no longer: RMS 0.5–1 s after release ${wet} with ${pick.entry.name}, ${dry} before`);
  console.log(`${NAME}: ${pick.entry.name} (reverb ${pick.time} s): RMS 0.5–1 s after release ${wet.toFixed(5)}, before ${dry.toFixed(6)}`);
});
