// The import dialog: shows what a .mor soundbank's header says (name, author, count, cover,
// description and its legal statement), asks for the password and, when the bank has a
// statement, for its approval, then installs the bank into Users and shows it in the
// patch browser. The header has not been authenticated when it is shown: every text of it
// goes in as text, and its cover only in the two picture forms an export writes.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { openDialog, busyOverlay } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { translate } from '../i18n.js';
import { h as el } from '../dom.js';
import { reloadAndSelect } from '../browser/index.js';
import { isSafeCover } from './cover.js';

const errText = (err) => (err instanceof Error ? err.message : String(err));
const text = (v) => (typeof v === 'string' ? v : '');

function notImportable(why) {
  const d = openDialog('Not a Moravox soundbank');
  d.box.classList.add('modal-confirm', 'mor-refused');
  d.body.append(el('p', 'confirm-text', translate('This file cannot be imported: {why}', { why })));
  const ok = buildLampButton('OK', 'cyan', 'primary');
  ok.addEventListener('click', () => d.dismiss());
  const foot = el('div', 'modal-foot reg-foot');
  foot.append(ok);
  d.body.append(foot);
  ok.focus();
  return d;
}

// path: the soundbank file, or null to ask for one. Answers the dialog shown, or null.
export async function openImportDialog(path = null) {
  let file = path;
  if (file == null) {
    try {
      file = await invokeCommand('pick_mor_file');
    } catch (err) {
      showStatus(errText(err));
      return null;
    }
    if (typeof file !== 'string' || file === '') return null;
  }
  let info;
  try {
    info = await invokeCommand('inspect_mor', { path: file });
  } catch (err) {
    return notImportable(errText(err));
  }
  const bank = text(info?.name);
  const author = text(info?.author);
  const description = text(info?.description);
  const legal = typeof info?.legal === 'string' ? info.legal : null;
  const count = Number.isFinite(Number(info?.count)) ? Number(info.count) : 0;

  const d = openDialog('Import soundbank');
  d.box.classList.add('mor-import');
  const head = el('div', 'mor-import-head');
  if (isSafeCover(info?.cover)) {
    const img = el('img', 'mor-import-cover');
    img.alt = '';
    img.src = info.cover;
    head.append(img);
  }
  const lines = el('div', 'mor-import-lines');
  lines.append(el('div', 'mor-import-name', bank));
  if (author !== '') lines.append(el('div', 'mor-import-author', translate('by {author}', { author })));
  lines.append(el('div', 'mor-import-count',
    translate('{n} patches · will be added to Users › {bank}', { n: count, bank })));
  head.append(lines);
  d.body.append(head);
  if (description.trim() !== '') d.body.append(el('p', 'mor-import-description', description));

  const password = el('input', 'setting-input reg-input mor-password');
  password.type = 'password';
  password.placeholder = translate('Password');
  password.autocomplete = 'off';
  d.body.append(password);

  let approved = legal === null;
  if (legal !== null) {
    const box = el('div', 'mor-legal-block');
    box.append(el('div', 'reg-cap', translate('Legal statement')),
      el('div', 'mor-legal-text', legal),
      el('p', 'mor-legal-note', translate('This soundbank comes with terms of use. Read them, then click I approve to import it.')));
    const approve = buildLampButton('I approve', 'amber');
    approve.classList.add('mor-approve');
    approve.setAttribute('aria-pressed', 'false');
    const label = approve.querySelector('.btn-label');
    approve.addEventListener('click', () => {
      approved = !approved;
      approve.classList.toggle('on', approved);
      approve.setAttribute('aria-pressed', String(approved));
      label.textContent = approved ? translate('✓ Approved') : translate('I approve');
      update();
    });
    box.append(approve);
    d.body.append(box);
  }

  const error = el('p', 'mor-error');
  error.hidden = true;
  const cancel = buildLampButton('Cancel', 'red');
  cancel.classList.add('mor-cancel');
  cancel.addEventListener('click', () => d.dismiss());
  const go = buildLampButton('Import', 'green', 'primary');
  go.classList.add('mor-go');
  const foot = el('div', 'modal-foot reg-foot');
  foot.append(cancel, go);
  d.body.append(error, foot);

  let running = false;
  const update = () => { go.disabled = running || !approved || password.value.trim() === ''; };
  password.addEventListener('input', update);
  password.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    if (!go.disabled) go.click();
  });
  update();

  go.addEventListener('click', async () => {
    if (go.disabled) return;
    running = true;
    update();
    error.hidden = true;
    busyOverlay.begin();
    busyOverlay.set(translate('Importing the soundbank'), 0);
    let reply;
    try {
      reply = await invokeCommand('import_mor', { path: file, password: password.value, approved: legal });
    } catch (err) {
      error.textContent = errText(err);
      error.hidden = false;
      return;
    } finally {
      busyOverlay.end();
      running = false;
      update();
    }
    const name = text(reply?.bank);
    d.dismiss();
    showStatus(translate('Imported {n} patches from {bank}', { n: Number(reply?.written) || 0, bank: name }));
    try {
      await reloadAndSelect(name);
    } catch (err) {
      showStatus(errText(err));
    }
  });

  password.focus();
  return d;
}
