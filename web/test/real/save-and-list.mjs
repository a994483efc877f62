// Drives the real program under a virtual display through WebKitWebDriver: the toolbar's
// Save opens the Save patch dialog, "New folder…" makes "My Patches", Save writes the patch
// there, and list_morpatches then lists it with the chosen mood. Run by the core tests:
//   node save-and-list.mjs PROGRAM DATA_DIR
// Prints one JSON line {"ok":true,...} and exits 0, or prints the failure and exits 1.
import { main } from './webdriver.mjs';

await main('node save-and-list.mjs PROGRAM DATA_DIR', async (s) => {
  // The frame has started once its toolbar is there.
  const value = await s.run(`
    const save = await wait(() => document.querySelector('[data-shortcut="F1"]'), 'the Save button');
    save.click();
    await wait(() => document.querySelector('.save-patch'), 'the Save patch dialog');
    document.querySelector('.save-name').value = 'Real Save';
    document.querySelector('.save-mood').value = 'Dreamy';
    document.querySelector('.save-new-folder').click();
    const prompt = await wait(() => document.querySelectorAll('.modal-overlay')[1], 'the folder prompt');
    prompt.querySelector('input').value = 'My Patches';
    prompt.querySelector('.primary').click();
    await wait(() => document.querySelector('.save-folder').value === 'My Patches', 'the new folder');
    document.querySelector('.save-confirm').click();
    await wait(() => !document.querySelector('.save-patch'), 'the dialog to close');
    const { invokeCommand } = await import('/src/bridge.js');
    const list = await invokeCommand('list_morpatches');
    const loaded = JSON.parse(localStorage.getItem('moravox.loadedPatch'));
    return { list, loaded, bar: document.querySelector('.pbar-name')?.textContent };
  `);
  const entry = value.list.find((e) => e.name === 'Real Save');
  const ok = !!entry && entry.mood === 'Dreamy' && entry.folder === 'My Patches' && entry.owned === true &&
    value.loaded?.path === entry.path && value.bar === 'Real Save';
  return { ok, entry, loaded: value.loaded, bar: value.bar };
});
