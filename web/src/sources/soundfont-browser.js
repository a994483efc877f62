// The SoundFont browser of oscillators 1 to 3: the files of the SoundFont folder, a
// search field and the presets of the chosen file. A click plays the preset on the live
// patch; OK or a double click keeps it, every other way of closing after a try puts the
// noted source and name back.
import { showStatus } from '../status-line.js';
import { openDialog } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { setHelp, setHelpText } from '../help.js';
import { translate } from '../i18n.js';
import { h as el } from '../dom.js';
import { noteOscillator, restoreOscillator, setOscSource } from './common.js';
import { readSoundFontList, presetReference, fileOfReference, presetNumberText } from './soundfont-list.js';

// The presets that a search text keeps, with a heading before each change of family.
export function listedPresets(presets, search) {
  const needle = String(search ?? '').trim().toLowerCase();
  const out = [];
  let family = null;
  for (const p of presets) {
    const name = String(p?.name ?? '');
    const fam = String(p?.family ?? '');
    if (needle && !`${name} ${fam}`.toLowerCase().includes(needle)) continue;
    if (fam !== family) { out.push({ heading: fam }); family = fam; }
    out.push({ preset: p });
  }
  return out;
}

export function openSoundFontBrowser(n, report) {
  const noted = noteOscillator(n);
  let tried = false;
  let kept = false;
  const d = openDialog('SoundFonts — OSC {n}', () => {
    if (!kept && tried && noted.existed) restoreOscillator(n, noted, report);
  }, { n });
  d.box.classList.add('sf-browser');

  d.ready = (async () => {
    const files = await readSoundFontList();
    if (!d.el.isConnected) return;
    if (!files.length) {
      d.body.append(el('div', 'sf-empty',
        translate('No SoundFonts yet. Put .sf2 or .sf3 files in the SoundFonts folder (Settings → SoundFonts).')));
      return;
    }
    const split = el('div', 'sf-split');
    const fileList = el('div', 'sf-files');
    const right = el('div', 'sf-right');
    const search = el('input', 'sf-search');
    search.type = 'search';
    search.placeholder = translate('Search presets…');
    const presetList = el('div', 'sf-presets');
    right.append(search, presetList);
    split.append(fileList, right);
    const foot = el('div', 'modal-foot');
    const cancel = buildLampButton('Cancel', 'red');
    const ok = buildLampButton('OK', 'cyan', 'primary');
    foot.append(cancel, ok);
    d.body.append(split, foot);

    const notedFile = fileOfReference(noted.source);
    let chosen = files.find((f) => f.file === notedFile) ?? files[0];

    const fileItems = files.map((f) => {
      const item = el('button', 'sf-file', String(f.name ?? f.file ?? ''));
      item.type = 'button';
      const error = typeof f.error === 'string' ? f.error : '';
      const count = Array.isArray(f.presets) ? f.presets.length : 0;
      if (error) item.classList.add('faulty');
      setHelpText(item, error || translate('{file} — {n} presets', { file: String(f.file ?? ''), n: count }));
      item.addEventListener('click', () => { chosen = f; paintFiles(); listPresets(); });
      fileList.append(item);
      return [f, item];
    });
    function paintFiles() {
      for (const [f, item] of fileItems) item.classList.toggle('marked', f === chosen);
    }

    async function choose(p, row) {
      for (const r of presetList.querySelectorAll('.sf-preset')) r.classList.toggle('marked', r === row);
      tried = true;
      const name = String(p.name ?? '');
      const ref = presetReference(chosen.file, p.bank, p.program);
      showStatus(translate('Loading {name}…', { name }));
      try {
        await setOscSource(n, ref, name);
      } catch (err) {
        showStatus(String(err));
        return;
      }
      report?.(n, ref, name);
      showStatus(name);
    }

    function listPresets() {
      presetList.replaceChildren();
      const presets = Array.isArray(chosen.presets) ? chosen.presets : [];
      let marked = null;
      for (const item of listedPresets(presets, search.value)) {
        if ('heading' in item) {
          presetList.append(el('div', 'sf-family', item.heading));
          continue;
        }
        const p = item.preset;
        const row = el('button', 'sf-preset');
        row.type = 'button';
        row.append(el('span', 'sf-preset-name', String(p.name ?? '')),
          el('span', 'sf-preset-number', presetNumberText(p.bank, p.program)));
        const ref = presetReference(chosen.file, p.bank, p.program);
        row.dataset.ref = ref;
        if (ref === noted.source) { row.classList.add('marked'); marked = row; }
        row.addEventListener('click', () => choose(p, row));
        row.addEventListener('dblclick', () => { kept = true; d.close(); });
        presetList.append(row);
      }
      if (marked) {
        presetList.scrollTop = Math.max(0, marked.offsetTop - presetList.offsetTop
          - (presetList.clientHeight - marked.offsetHeight) / 2);
      }
    }

    search.addEventListener('input', listPresets);
    cancel.addEventListener('click', () => d.close());
    ok.addEventListener('click', () => { kept = true; d.close(); });
    paintFiles();
    listPresets();
    search.focus();
  })();
  return d;
}
