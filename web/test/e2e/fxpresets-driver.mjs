// The real program under a virtual display, driven through WebKitWebDriver with a data folder
// of its own: the FX Presets dialog opens from the Final Mixer with the 200 factory presets;
// a click on a long reverb switches the reverb on in the backend's patch, and a short note
// rings on after its release in the ALSA file output, louder than the same note before.
// Then the dialog's store flows on disk: "Save this chain…" writes the patch's effects into
// Users/My Presets, which python's json reads back; the preset is renamed and deleted; a
// factory file deleted by hand comes back with "Rebuild factory".
//
//   node fxpresets-driver.mjs PROGRAM
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver or
// xvfb-run is missing here.
import { execFileSync } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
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

// Answers the prompt or confirmation on top of the dialog, with `text` in its field if given.
async function answerTop(s, what, text) {
  await s.waitFor(what, "document.querySelectorAll('.modal-overlay').length === 2");
  await s.script(`
    const o = [...document.querySelectorAll('.modal-overlay')].pop();
    o.dataset.answered = '';
    if (arguments[0] !== null) o.querySelector('.reg-input').value = arguments[0];
    o.querySelector('.modal-foot .primary').click();`, [text ?? null]);
  await s.waitFor(`${what} closed`, "!document.querySelector('.modal-overlay[data-answered]')");
}

// Chooses an item of a row's context menu.
async function rowMenu(s, path, item) {
  await s.script(`
    const row = [...document.querySelectorAll('.fxp-row')].find((r) => r.dataset.path === arguments[0]);
    const at = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: at.left + 5, clientY: at.top + 5 }));
    [...document.querySelectorAll('.ctx-menu .ctx-item')].find((b) => b.textContent === arguments[1]).click();`, [path, item]);
}

const sameNumbers = (a, b) => isDeepStrictEqual(JSON.parse(JSON.stringify(a), (k, v) => (typeof v === 'number' ? Math.fround(v) : v)),
  JSON.parse(JSON.stringify(b), (k, v) => (typeof v === 'number' ? Math.fround(v) : v)));

async function storeFlows(s, data) {
  const users = join(data, 'fxpresets', 'Users');
  const fx = await fxOf(s);
  await s.script("document.querySelector('.fxp-save').click();");
  await answerTop(s, 'the name prompt', 'Driver Chain');
  await answerTop(s, 'the folder prompt', null);
  await s.waitFor('the save', `${STATUS} === 'Saved Driver Chain'`);
  const saved = join(users, 'My Presets', 'Driver Chain.mvfx');
  if (!existsSync(saved)) fail(`no file at ${saved}`);
  const read = JSON.parse(execFileSync('python3', ['-c',
    'import json, sys\nd = json.load(open(sys.argv[1], encoding="utf-8"))\nprint(json.dumps({"format": d["format"], "fx": d["fx"]}))', saved], { encoding: 'utf8' }));
  if (read.format !== 'moravox-fxpreset') fail(`the saved file's format is ${read.format}`);
  if (!sameNumbers(read.fx, fx)) fail('the saved file holds other effect settings than the patch');

  await s.script("document.querySelector('.pb-folder[data-folder=\"Users/My Presets\"]').click();");
  await rowMenu(s, saved, 'Rename…');
  await answerTop(s, 'the rename prompt', 'Driver Renamed');
  await s.waitFor('the rename', `${STATUS} === 'Renamed to Driver Renamed'`);
  const renamed = join(users, 'My Presets', 'Driver Renamed.mvfx');
  if (existsSync(saved) || !existsSync(renamed)) fail('the rename did not move the file on disk');
  await rowMenu(s, renamed, 'Delete…');
  await answerTop(s, 'the delete confirmation', null);
  await s.waitFor('the delete', `${STATUS} === 'Driver Renamed deleted'`);
  if (existsSync(renamed)) fail('the deleted preset is still on disk');

  const list = (await s.invoke('list_fxpresets', {})).value ?? [];
  const victim = list.find((e) => !e.owned && e.folder === 'Delays');
  rmSync(victim.path);
  await s.script("document.querySelector('.fxp-root .pb-import').click();");
  await answerTop(s, 'the rebuild confirmation', null);
  await s.waitFor('the rebuild', `${STATUS} === '200 factory FX presets ready'`, 600);
  await s.waitFor('the rebuild button back', "!document.querySelector('.fxp-root .pb-import').disabled");
  if (!existsSync(victim.path)) fail(`the rebuild did not bring back ${victim.path}`);
  console.log(`${NAME}: saved, read back, renamed and deleted a chain; the rebuild brought back ${victim.name}`);
}

async function fxOf(s) {
  const reply = await s.invoke('get_params', {});
  if (reply.error) fail(`get_params: ${reply.error}`);
  return reply.value?.fx ?? {};
}

await runCheck({ name: NAME, prefix: 'moravox-fxpresets-' }, async (s, { dir, wav }) => {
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
  await storeFlows(s, join(dir, 'data'));
});
