// The wavetable browser of one oscillator: origin keys, a folder tree of the listed
// groups and the entries of the chosen group. A click auditions an entry on the live
// patch; Apply keeps it, every other way of closing puts the noted source and name back.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { openDialog } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { setHelp, setHelpText } from '../help.js';
import { translate, translatePlural } from '../i18n.js';
import { setCurrentPatch, schedulePatchSave } from '../patch-sync.js';
import { h as el } from '../dom.js';
import { noteOscillator, restoreOscillator } from './common.js';

export const ORIGINS = ['All', 'Hydra', 'ESQ1', 'SQ8', 'Wave', 'PPG', 'Other'];

function cleanGroups(reply) {
  if (!Array.isArray(reply)) return [];
  return reply.filter((g) => g && typeof g === 'object').map((g) => ({
    origin: String(g.origin ?? ''),
    folder: String(g.folder ?? ''),
    name: String(g.name ?? ''),
    entries: (Array.isArray(g.entries) ? g.entries : []).filter((e) => e && Number.isInteger(e.index))
      .map((e) => ({ index: e.index, name: String(e.name ?? ''), note: String(e.note ?? '') })),
  }));
}

// The folders of the groups of one origin, in the order of their first group.
export function buildTree(groups, origin) {
  const folders = [];
  const byName = new Map();
  for (const g of groups) {
    if (origin !== 'All' && g.origin !== origin) continue;
    let f = byName.get(g.folder);
    if (!f) { f = { name: g.folder, groups: [], count: 0 }; byName.set(g.folder, f); folders.push(f); }
    f.groups.push(g);
    f.count += g.entries.length;
  }
  return folders;
}

// The folder and group to open: the first holding the index of a "wt:" source, else the
// first folder's first group.
export function initialChoice(folders, source) {
  const m = /^wt:(\d+)$/.exec(source ?? '');
  if (m) {
    const index = Number(m[1]);
    for (const f of folders) {
      const g = f.groups.find((gr) => gr.entries.some((e) => e.index === index));
      if (g) return { folder: f, group: g };
    }
  }
  return folders.length ? { folder: folders[0], group: folders[0].groups[0] } : null;
}

export function openWavetableBrowser(n, report) {
  const noted = noteOscillator(n);
  let auditioned = null;
  let applied = false;
  let origin = 'All';
  let groups = [];
  let openFolder = null;
  let chosenGroup = null;

  const d = openDialog('Wavetables — OSC {n}', () => {
    if (!applied && noted.existed) restoreOscillator(n, noted, report);
  }, { n });
  d.box.classList.add('wt-browser');
  const originRow = el('div', 'wt-origins');
  const split = el('div', 'wt-split');
  const tree = el('div', 'wt-tree');
  const list = el('div', 'wt-entries');
  split.append(tree, list);
  const foot = el('div', 'modal-foot');
  const cancel = buildLampButton('Cancel', 'red');
  const apply = buildLampButton('Apply', 'cyan', 'primary');
  foot.append(cancel, apply);
  d.body.append(originRow, split, foot);

  const originKeys = ORIGINS.map((o) => {
    const key = el('button', 'wt-origin', o === 'All' ? translate('All') : o);
    key.type = 'button';
    key.dataset.origin = o;
    setHelp(key, 'Show waves from one instrument');
    key.addEventListener('click', () => { origin = o; rebuild(); });
    originRow.append(key);
    return key;
  });

  function fillEntries() {
    list.replaceChildren();
    if (!chosenGroup) return;
    for (const e of chosenGroup.entries) {
      const key = el('button', 'wt-entry');
      key.type = 'button';
      key.dataset.index = String(e.index);
      key.append(el('span', 'wt-entry-name', e.name), el('small', 'wt-entry-note', e.note));
      setHelpText(key, e.note ? `${e.name} — ${e.note}` : e.name);
      key.classList.toggle('marked', auditioned?.index === e.index);
      key.addEventListener('click', () => audition(e));
      list.append(key);
    }
    list.scrollTop = 0;
  }

  function drawTree(folders) {
    tree.replaceChildren();
    for (const f of folders) {
      const box = el('div', 'wt-folder');
      const key = el('button', 'wt-folder-key', `${f.name} (${f.count})`);
      key.type = 'button';
      setHelpText(key, translatePlural('{n} wave', '{n} waves', f.count));
      key.addEventListener('click', () => {
        if (openFolder === f) { openFolder = null; drawTree(folders); return; }
        openFolder = f;
        chosenGroup = f.groups[0];
        drawTree(folders);
        fillEntries();
      });
      box.append(key);
      if (openFolder === f) {
        box.classList.add('open');
        const inner = el('div', 'wt-groups');
        for (const g of f.groups) {
          const gk = el('button', 'wt-group-key', `${g.name} (${g.entries.length})`);
          gk.type = 'button';
          gk.classList.toggle('marked', g === chosenGroup);
          gk.addEventListener('click', () => { chosenGroup = g; drawTree(folders); fillEntries(); });
          inner.append(gk);
        }
        box.append(inner);
      }
      tree.append(box);
    }
  }

  function rebuild() {
    for (const k of originKeys) k.classList.toggle('marked', k.dataset.origin === origin);
    const folders = buildTree(groups, origin);
    const first = initialChoice(folders, noted.source);
    openFolder = first?.folder ?? null;
    chosenGroup = first?.group ?? null;
    drawTree(folders);
    if (!folders.length) {
      list.replaceChildren(el('div', 'wt-none', translate('No {name} waves in this build.', { name: origin })));
      return;
    }
    fillEntries();
  }

  async function audition(e) {
    let set;
    try {
      set = await invokeCommand('load_wavetable', { osc: n, index: e.index });
    } catch (err) {
      showStatus(String(err));
      return;
    }
    if (set && typeof set === 'object' && !Array.isArray(set)) setCurrentPatch(set);
    schedulePatchSave();
    auditioned = e;
    for (const k of list.querySelectorAll('.wt-entry')) k.classList.toggle('marked', k.dataset.index === String(e.index));
    report?.(n, `wt:${e.index}`, e.name);
    showStatus(translate('OSC {n} → {name} (auditioning)', { n, name: e.name }));
  }

  cancel.addEventListener('click', () => d.close());
  apply.addEventListener('click', () => {
    applied = true;
    if (auditioned) showStatus(translate('OSC {n} → {name}', { n, name: auditioned.name }));
    d.close();
  });

  for (const k of originKeys) k.classList.toggle('marked', k.dataset.origin === origin);
  d.ready = (async () => {
    try {
      groups = cleanGroups(await invokeCommand('list_wavetables'));
    } catch (err) {
      showStatus(String(err));
      groups = [];
    }
    if (d.el.isConnected) rebuild();
  })();
  return d;
}
