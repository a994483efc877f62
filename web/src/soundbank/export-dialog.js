// The export dialog: packs a list of patch files into one encrypted .mor soundbank with a
// name, an author, a description, a password, an optional legal statement, an optional
// cover and a destination folder. While it is open its cover square is the window's drop
// target for pictures (the frame hands it dropped picture paths and the drag highlight).
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { openDialog, busyOverlay } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { translate } from '../i18n.js';
import { setHelp } from '../help.js';
import { readSetting, writeSetting } from '../settings.js';
import { h as el } from '../dom.js';
import { coverFromFile } from './cover.js';

const errText = (err) => (err instanceof Error ? err.message : String(err));
const blank = (text) => text.trim() === '';
const orNull = (text) => (text === '' ? null : text);
const storedText = (key) => {
  const v = readSetting(key, '');
  return typeof v === 'string' ? v : '';
};

// How often the dialog looks whether it is still in the page; once it is not, it stops
// being the picture drop target.
export const WATCH_MS = 500;

// placeholder and caption: texts already translated.
function textInput(cls, placeholder, type = 'text') {
  const input = el('input', `setting-input reg-input ${cls}`);
  input.type = type;
  if (placeholder) input.placeholder = placeholder;
  return input;
}

function field(caption, control) {
  const label = el('label', 'reg-field');
  label.append(el('span', 'reg-cap', caption), control);
  return label;
}

// The cover square with its Remove button. `set(url)` shows a cover or, with null, the
// empty square; `busy(on)` marks the preparation of a picture.
function buildCover(onPick) {
  const square = el('div', 'mor-cover');
  square.tabIndex = 0;
  square.setAttribute('role', 'button');
  setHelp(square, 'Click to choose a picture, or drop one here. Square, ideally 2048 × 2048; saved at 1024 × 1024');
  const remove = buildLampButton('Remove', 'red');
  remove.classList.add('mor-cover-remove');
  const row = el('div', 'mor-cover-row');
  row.append(square, remove);
  let url = null;
  const cover = {
    row,
    square,
    get url() { return url; },
    set(next) {
      url = next;
      if (url) {
        const img = el('img', 'mor-cover-img');
        img.alt = '';
        img.src = url;
        square.replaceChildren(img);
      } else {
        square.replaceChildren(el('span', 'mor-cover-empty', translate('Cover picture (optional): click or drop')));
      }
      remove.hidden = !url;
    },
    busy(on) { square.classList.toggle('busy', on); },
  };
  square.addEventListener('click', onPick);
  square.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); onPick(); }
  });
  remove.addEventListener('click', () => cover.set(null));
  cover.set(null);
  return cover;
}

// request: {name, paths, factory}. Answers the dialog, or null when there is nothing to
// export.
export async function openExportDialog(request) {
  const paths = Array.isArray(request?.paths) ? request.paths.filter((p) => typeof p === 'string') : [];
  const factory = request?.factory === true;
  if (!paths.length) {
    showStatus(translate('This folder has no patches to export'));
    return null;
  }
  let defaultDir = '';
  try {
    const answer = await invokeCommand('default_export_dir');
    if (typeof answer === 'string') defaultDir = answer;
  } catch { /* no default: the field starts empty */ }

  const d = openDialog('Export soundbank');
  d.box.classList.add('mor-export');
  d.body.append(el('p', 'reg-intro mor-intro',
    translate('{n} patches will be packed into one encrypted .mor soundbank.', { n: paths.length })));

  // The cover: a picture chosen or dropped is prepared; only the last one asked for counts.
  let asked = 0;
  const prepare = async (path) => {
    const mine = ++asked;
    cover.busy(true);
    try {
      const url = await coverFromFile(path);
      if (mine === asked && d.el.isConnected) cover.set(url);
    } catch (err) {
      if (mine === asked) showStatus(errText(err));
    } finally {
      if (mine === asked) cover.busy(false);
    }
  };
  const pick = async () => {
    let path;
    try {
      path = await invokeCommand('pick_image_file');
    } catch (err) {
      showStatus(errText(err));
      return;
    }
    if (typeof path === 'string' && path !== '' && d.el.isConnected) prepare(path);
  };
  const cover = buildCover(pick);

  const name = textInput('mor-name');
  name.value = typeof request?.name === 'string' ? request.name : '';
  const author = textInput('mor-author', translate('Your name, or your studio’s'));
  author.value = storedText('morAuthor');
  const description = el('textarea', 'setting-input reg-input mor-description');
  description.rows = 3;
  description.placeholder = translate('What is in this bank, who it is for…');
  const password = textInput('mor-password', translate('Password'), 'password');
  const confirm = textInput('mor-confirm', translate('Password again'), 'password');
  for (const p of [password, confirm]) p.autocomplete = 'new-password';
  if (factory) {
    for (const p of [password, confirm]) { p.value = ''; p.disabled = true; }
    password.placeholder = translate('Factory patches use the built-in key');
  }

  const legalOn = el('input', 'mor-legal-on');
  legalOn.type = 'checkbox';
  legalOn.checked = readSetting('morLegalOn', false) === true;
  const legalCheck = el('label', 'mor-check');
  legalCheck.append(legalOn, el('span', '', translate('Attach a legal statement (the buyer must approve it to import)')));
  const legal = el('textarea', 'setting-input reg-input mor-legal');
  legal.rows = 7;
  legal.placeholder = translate('Terms of use: licence, what the buyer may and may not do…');
  legal.value = storedText('morLegalText');
  const showLegal = () => { legal.hidden = !legalOn.checked; };
  legalOn.addEventListener('change', showLegal);
  showLegal();

  const destination = textInput('mor-destination');
  destination.value = storedText('morExportDir') || defaultDir;
  const browse = buildLampButton('Browse…', 'amber');
  browse.classList.add('mor-browse');
  browse.addEventListener('click', async () => {
    const start = destination.value.trim() || defaultDir || null;
    try {
      const folder = await invokeCommand('pick_folder', { start });
      if (typeof folder === 'string' && folder !== '') destination.value = folder;
    } catch (err) {
      showStatus(errText(err));
    }
  });
  const destRow = el('div', 'mor-dest-row');
  destRow.append(field(translate('Destination folder'), destination), browse);

  const error = el('p', 'mor-error');
  error.hidden = true;
  const showError = (text) => {
    error.textContent = text;
    error.hidden = !text;
  };

  const cancel = buildLampButton('Cancel', 'red');
  cancel.classList.add('mor-cancel');
  cancel.addEventListener('click', () => d.dismiss());
  const exportButton = buildLampButton('Export', 'green', 'primary');
  exportButton.classList.add('mor-go');

  // The first failed check, in the order the form is read, or ''.
  const check = () => {
    if (blank(name.value)) return translate('Give the soundbank a name.');
    if (!factory) {
      if (blank(password.value)) return translate('A password is required: the bank is encrypted with it.');
      if (password.value !== confirm.value) return translate('The two passwords differ.');
    }
    if (legalOn.checked && blank(legal.value)) return translate('Write the legal statement, or untick it.');
    return '';
  };

  exportButton.addEventListener('click', async () => {
    if (exportButton.disabled) return;
    const problem = check();
    showError(problem);
    if (problem) return;
    writeSetting('morLegalOn', legalOn.checked);
    if (!blank(legal.value)) writeSetting('morLegalText', legal.value);
    writeSetting('morExportDir', destination.value.trim());
    writeSetting('morAuthor', author.value.trim());
    exportButton.disabled = true;
    busyOverlay.begin();
    busyOverlay.set(translate('Exporting the soundbank'), 0);
    try {
      const written = await invokeCommand('export_mor', {
        name: name.value.trim(),
        paths,
        category: null,
        kind: factory ? 'factory' : 'user',
        password: factory ? null : password.value,
        description: orNull(description.value.trim()),
        legal: legalOn.checked ? legal.value : null,
        destination: orNull(destination.value.trim()),
        author: orNull(author.value.trim()),
        cover: cover.url,
      });
      d.dismiss();
      showStatus(translate('Exported to {path}', { path: String(written) }));
    } catch (err) {
      showError(errText(err));
      exportButton.disabled = false;
    } finally {
      busyOverlay.end();
    }
  });

  const foot = el('div', 'modal-foot reg-foot');
  foot.append(cancel, exportButton);
  d.body.append(cover.row, field(translate('Soundbank name'), name), field(translate('Author'), author), field(translate('Description'), description),
    field(translate('Password'), password), field(translate('Confirm password'), confirm), legalCheck, legal, destRow, error, foot);

  // The picture drop target: the frame finds it by its mark and hands it the dropped path;
  // the watch takes the mark and the handler away once the dialog has left the page.
  const onPictureDrop = (e) => { if (typeof e.detail === 'string') prepare(e.detail); };
  cover.square.dataset.acceptsPicture = '';
  cover.square.addEventListener('picture-drop', onPictureDrop);
  const watch = setInterval(() => {
    if (d.el.isConnected) return;
    clearInterval(watch);
    delete cover.square.dataset.acceptsPicture;
    cover.square.removeEventListener('picture-drop', onPictureDrop);
    cover.square.classList.remove('drop-hover');
  }, WATCH_MS);

  name.focus();
  name.select();
  return d;
}
