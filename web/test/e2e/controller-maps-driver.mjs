// The Controller maps dialog on the real program under a virtual display, driven through
// WebKitWebDriver, with a fresh data folder of its own: opened from the MIDI box, it lists the
// 83 built-in maps in their 20 brand folders; "Use this map" on one of them makes it the
// backend's active map, marks its row " ●" and names it in the MIDI box's state part.
//
//   node controller-maps-driver.mjs PROGRAM
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver
// cannot be started here.
import { fail, runCheck, showAtFullSize } from './driver-kit.mjs';

const NAME = 'controller-maps-driver';
const DIALOG = '.modal-midimaps';

await runCheck({ name: NAME, prefix: 'moravox-midimaps-' }, async (s) => {
  await showAtFullSize(s);
  await s.script("document.querySelector('.midi-open').click();");
  await s.waitFor('the MIDI box', "!!document.querySelector('.modal-midi .midi-box-maps')");
  await s.script("document.querySelector('.modal-midi .midi-box-maps').click();");
  await s.waitFor('the dialog with its maps', `document.querySelector('${DIALOG} .fxp-root[data-ready]')`, 600);

  const shown = await s.script(`
    const box = document.querySelector('${DIALOG}');
    return {
      count: box.querySelector('.pb-count').textContent,
      rows: box.querySelectorAll('.pb-items .pb-row').length,
      folders: [...box.querySelectorAll('.pb-folder')].map((b) => [b.dataset.folder, b.textContent]),
    };`);
  if (shown.count !== '83 controllers' || shown.rows !== 83) fail(`the dialog shows "${shown.count}" with ${shown.rows} rows`);
  const brands = shown.folders.slice(2);
  const inBrands = brands.reduce((n, [, text]) => n + Number(/\((\d+)\)$/.exec(text)?.[1] ?? 0), 0);
  if (brands.length !== 20 || inBrands !== 83) fail(`${brands.length} brand folders holding ${inBrands} maps: ${JSON.stringify(shown.folders)}`);

  // A map of the brand folder in the middle, loaded from its details.
  const [brand] = brands[10];
  await s.script(`document.querySelector('${DIALOG} .pb-folder[data-folder=${JSON.stringify(brand)}]').click();`);
  const pick = await s.script(`
    const row = document.querySelector('${DIALOG} .pb-items .pb-row');
    row.click();
    return { path: row.dataset.path, name: row.querySelector('.pb-name').textContent };`);
  if (pick.name.endsWith(' \u25cf')) fail(`${pick.name} is active before it is loaded`);
  await s.waitFor('the details', `document.querySelector('${DIALOG} .fxp-detail-name')?.textContent === ${JSON.stringify(pick.name)}`);
  await s.script(`document.querySelector('${DIALOG} .fxp-details .btn').click();`);
  const mark = `[...document.querySelectorAll('${DIALOG} .pb-row')].find((r) => r.dataset.path === ${JSON.stringify(pick.path)})
    ?.querySelector('.pb-name').textContent`;
  await s.waitFor('the active mark', `${mark} === ${JSON.stringify(`${pick.name} \u25cf`)}`);
  await s.waitFor('the MIDI box to name it', `document.querySelector('.modal-midi .midi-box-map')?.textContent === ${JSON.stringify(pick.name)}`);
  const button = await s.script(`const b = document.querySelector('${DIALOG} .fxp-details .btn');
    return { text: b.textContent, disabled: b.disabled };`);
  if (button.text !== 'Active' || !button.disabled) fail(`the details' button reads ${JSON.stringify(button)}`);
  const status = (await s.invoke('midi_learn_status', {})).value;
  if (status?.active !== pick.name || !status.path?.endsWith(pick.path.split('/').slice(-2).join('/'))) {
    fail(`the backend's active map is ${JSON.stringify({ active: status?.active, path: status?.path })}`);
  }
  console.log(`${NAME}: 83 maps in 20 brand folders; ${pick.name} (${brand}) is active with ${status.mappings.length} assignments`);
});
