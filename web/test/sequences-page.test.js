// The Sequencer group's Browse and Save, the name-and-genre dialog and the sequence
// browser, on the real page with the recording fake backend, in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { installAnswers, openBrowser, openPage, pageStarted } from './support/browser.js';
import { recordTranslate, strayTexts } from './support/record-translate.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const XSS = '<img src=x onerror="window.__xss=1">';
const GENRES = ['Techno', 'House', 'Acid'];
const LIST = [
  { id: 'factory:0', name: 'Warehouse Pulse', genre: 'Techno', origin: 'factory' },
  { id: 'factory:1', name: 'Acid Rain', genre: 'Acid', origin: 'factory' },
  { id: '/d/sequences/Vapor/Mine.morseq', name: 'Mine', genre: 'Vapor', origin: 'user' },
  { id: 'factory:2', name: 'Night Drive', genre: 'Techno', origin: 'factory' },
  { id: '/d/sequences/Acid/My Acid.morseq', name: 'My Acid', genre: 'Acid', origin: 'user' },
];

const track = (on) => ({ on, length: 16, steps: [{ on, note: 0, velocity: 0.8, gate: 60, chance: 100, ratchet: 1 }] });
const liveSeq = (more = {}) => ({
  enabled: false, tracks: [track(true)], division: 10, swing: 50, direction: 'forward', name: 'Old One',
  origin: 'user', latch: false, midiTempo: false, ...more,
});

// Replies that depend on the arguments, as source text: the fake backend's options travel
// as JSON. get_sequence answers a sequence named after its id, switched off.
const ANSWERS = {
  get_sequence: `(a) => ({ enabled: false, tracks: [{ on: true, length: 8, steps: [] }], division: 12, swing: 55,
    direction: 'forward', name: 'seq ' + a.id, origin: a.id.startsWith('factory:') ? 'factory' : 'user',
    latch: false, midiTempo: false })`,
  save_sequence: "(a) => ({ id: '/d/sequences/' + a.genre + '/' + a.name + '.morseq', name: a.name + ' (kept)', genre: a.genre, origin: 'user' })",
  rename_sequence: "(a) => ({ id: '/d/sequences/' + a.genre + '/' + a.name + '.morseq', name: a.name, genre: a.genre, origin: 'user' })",
  delete_sequence: '() => null',
};

async function started({ seq = liveSeq(), replies = {}, answers = {}, lang, record = false } = {}) {
  const page = await openPage(env, {
    prepare: record ? recordTranslate : undefined,
    backend: { replies: { get_params: { seq }, sequence_genres: GENRES, list_sequences: LIST },
      ...(lang ? { storage: { 'moravox.lang': JSON.stringify(lang) } } : {}) },
  });
  await pageStarted(page);
  await installAnswers(page, { ...ANSWERS, ...answers }, replies);
  await page.clearLog();
  return page;
}

const status = (page) => page.evaluate(() => document.querySelector('.footer .muted')?.textContent ?? '');
const waitStatus = (page, text) => page.waitForFunction((t) => document.querySelector('.footer .muted')?.textContent === t, text);
const dialogs = (page) => page.locator('.modal-overlay').count();
const waitDialogs = (page, n) => page.waitForFunction((k) => document.querySelectorAll('.modal-overlay').length === k, n);
const calls = async (page, name) => (await page.commands(name)).map((c) => c.args);
const waitCalls = (page, name, n) => page.waitForFunction(({ name, n }) => window.__log
  .filter((e) => e.kind === 'invoke' && e.name === name).length >= n, { name, n });
const sentSeqs = async (page) => (await calls(page, 'set_all')).map((a) => a.params.seq);

async function openAsk(page) {
  await page.locator('.seq-save').click();
  await page.locator('.seq-ask').waitFor();
}
const askState = (page) => page.evaluate(() => ({
  title: document.querySelector('.seq-ask .modal-title')?.textContent,
  name: document.querySelector('.seq-ask-name')?.value,
  placeholder: document.querySelector('.seq-ask-name')?.placeholder,
  focused: document.activeElement === document.querySelector('.seq-ask-name'),
  options: [...document.querySelectorAll('.seq-ask-genre option')].map((o) => o.textContent),
  chosen: document.querySelector('.seq-ask-genre')?.selectedOptions[0]?.textContent,
  newShown: !document.querySelector('.seq-ask-new')?.hidden,
  newValue: document.querySelector('.seq-ask-new-genre')?.value,
}));

async function openBrowserDialog(page) {
  await page.locator('.seq-browse').click();
  await page.locator('.seq-browser .seq-row').first().waitFor();
}
const browserState = (page) => page.evaluate(() => ({
  genres: [...document.querySelectorAll('.seq-genre')].map((g) => g.textContent),
  rows: [...document.querySelectorAll('.seq-row')].map((r) => [r.querySelector('.seq-row-name').textContent,
    r.querySelector('.seq-row-genre').textContent, r.querySelector('.seq-row-origin').textContent,
    r.querySelectorAll('.seq-row-rename, .seq-row-remove').length]),
  marked: [...document.querySelectorAll('.seq-row.marked')].map((r) => r.dataset.id),
  none: document.querySelector('.seq-none')?.textContent ?? null,
}));
const row = (page, name) => page.locator('.seq-row', { has: page.locator('.seq-row-name', { hasText: new RegExp(`^${name}$`) }) });
const panelLine = (page) => page.evaluate(() => [document.querySelector('.seq-name')?.textContent,
  document.querySelector('.seq-origin-tag')?.textContent]);

test('the name line shows the name and origin tag, or "Untitled sequence"', async () => {
  let page = await started();
  assert.deepEqual(await panelLine(page), ['Old One', 'User Seq']);
  await page.context().close();
  page = await started({ seq: liveSeq({ name: '', origin: 'something else' }) });
  assert.deepEqual(await panelLine(page), ['Untitled sequence', '']);
  await page.context().close();
  page = await started({ seq: liveSeq({ name: XSS, origin: 'factory' }) });
  assert.deepEqual(await panelLine(page), [XSS, 'Factory Seq']);
  assert.equal(await page.locator('.seq-bar img').count(), 0);
  await page.context().close();
});

test('the name-and-genre dialog: genres in order, "New genre…", the blank toast, Enter and Cancel', async () => {
  const page = await started();
  await openAsk(page);
  let s = await askState(page);
  // A user sequence proposes its own name; no genre is given, so the first is chosen.
  assert.deepEqual([s.title, s.name, s.placeholder, s.focused], ['Save sequence', 'Old One', 'Sequence name', true]);
  assert.deepEqual(s.options, ['Techno', 'House', 'Acid', 'Vapor', 'New genre…']);
  assert.deepEqual([s.chosen, s.newShown], ['Techno', false]);
  assert.equal(await page.evaluate(() => document.querySelector('.seq-ask-name').selectionEnd), 'Old One'.length);

  // "New genre…" reveals "Genre name"; a blank genre there keeps the dialog with the toast.
  await page.selectOption('.seq-ask-genre', { label: 'New genre…' });
  s = await askState(page);
  assert.equal(s.newShown, true);
  assert.equal(await page.locator('.seq-ask-new .reg-cap').textContent(), 'Genre name');
  await page.locator('.seq-ask-save').click();
  assert.equal(await status(page), 'A sequence needs a name and a genre');
  assert.equal(await dialogs(page), 1);
  // A blank name likewise.
  await page.fill('.seq-ask-new-genre', '  Lo-Fi  ');
  await page.fill('.seq-ask-name', '   ');
  await page.evaluate(() => { document.querySelector('.footer .muted').textContent = ''; });
  await page.locator('.seq-ask-name').press('Enter');
  assert.equal(await status(page), 'A sequence needs a name and a genre');
  assert.equal(await dialogs(page), 1);
  assert.deepEqual(await calls(page, 'save_sequence'), []);

  // Enter in the name saves, trimmed, with the typed genre and the live copy's sequence.
  await page.fill('.seq-ask-name', '  Groove  ');
  await page.locator('.seq-ask-name').press('Enter');
  await waitStatus(page, 'Saved sequence Groove (kept) in Lo-Fi');
  const saved = await calls(page, 'save_sequence');
  assert.equal(saved.length, 1);
  assert.deepEqual([saved[0].name, saved[0].genre], ['Groove', 'Lo-Fi']);
  assert.deepEqual(saved[0].seq, liveSeq());
  // The answer's name with the origin "user" goes out with set_all and shows in the panel.
  const sent = await sentSeqs(page);
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0], liveSeq({ name: 'Groove (kept)', origin: 'user' }));
  await page.waitForFunction(() => document.querySelector('.seq-name')?.textContent === 'Groove (kept)');
  assert.equal(await dialogs(page), 0);

  // Cancel answers nothing, and so does closing.
  await page.clearLog();
  await openAsk(page);
  await page.locator('.seq-ask-cancel').click();
  await waitDialogs(page, 0);
  await openAsk(page);
  await page.keyboard.press('Escape');
  await waitDialogs(page, 0);
  assert.deepEqual(await calls(page, 'save_sequence'), []);
  assert.deepEqual(await calls(page, 'set_all'), []);
  await page.context().close();
});

test('saving: a factory sequence proposes an empty name; failures of the lists and of the save', async () => {
  const page = await started({ seq: liveSeq({ name: 'Warehouse Pulse', origin: 'factory' }),
    replies: { list_sequences: { error: 'cannot list' }, save_sequence: { error: 'a sequence needs a genre' } } });
  await openAsk(page);
  const s = await askState(page);
  assert.equal(s.name, '');
  // The failed list leaves the genre table.
  assert.deepEqual(s.options, ['Techno', 'House', 'Acid', 'New genre…']);
  await page.fill('.seq-ask-name', 'Mine');
  await page.locator('.seq-ask-save').click();
  await waitStatus(page, 'a sequence needs a genre');
  assert.deepEqual(await calls(page, 'set_all'), []);
  await page.context().close();
});

test('the browser: origin, genre and search filters, the empty texts, and the row keys', async () => {
  const page = await started();
  await openBrowserDialog(page);
  assert.equal(await page.locator('.seq-browser .modal-title').textContent(), 'Sequences');
  let s = await browserState(page);
  assert.deepEqual(s.genres, ['All (5)', 'Techno (2)', 'Acid (2)', 'Vapor (1)']);
  assert.deepEqual(s.rows, [
    ['Warehouse Pulse', 'Techno', 'Factory Seq', 0], ['Acid Rain', 'Acid', 'Factory Seq', 0],
    ['Mine', 'Vapor', 'User Seq', 2], ['Night Drive', 'Techno', 'Factory Seq', 0], ['My Acid', 'Acid', 'User Seq', 2]]);
  assert.equal(await row(page, 'Mine').locator('.seq-row-name').getAttribute('title'), 'Listen to Mine');
  assert.equal(await row(page, 'Mine').locator('.seq-row-rename').getAttribute('title'), 'Rename or move Mine');
  assert.equal(await row(page, 'Mine').locator('.seq-row-remove').getAttribute('title'), 'Remove Mine');

  await page.locator('.seq-origin[data-origin="user"]').click();
  s = await browserState(page);
  assert.deepEqual(s.genres, ['All (2)', 'Vapor (1)', 'Acid (1)']);
  assert.deepEqual(s.rows.map((r) => r[0]), ['Mine', 'My Acid']);
  await page.locator('.seq-genre[data-genre="Acid"]').click();
  assert.deepEqual((await browserState(page)).rows.map((r) => r[0]), ['My Acid']);
  // The chosen genre leaves with an origin that lacks it.
  await page.locator('.seq-origin[data-origin="factory"]').click();
  s = await browserState(page);
  assert.deepEqual(s.genres, ['All (3)', 'Techno (2)', 'Acid (1)']);
  assert.deepEqual(s.rows.map((r) => r[0]), ['Acid Rain']);
  await page.locator('.seq-genre:not([data-genre])').click();
  // The search matches a part of the name or of the genre, without regard to case.
  await page.fill('.seq-search', 'TECH');
  assert.deepEqual((await browserState(page)).rows.map((r) => r[0]), ['Warehouse Pulse', 'Night Drive']);
  await page.fill('.seq-search', 'rain');
  assert.deepEqual((await browserState(page)).rows.map((r) => r[0]), ['Acid Rain']);
  await page.fill('.seq-search', 'zzz');
  assert.equal((await browserState(page)).none, 'Nothing matches');
  await page.locator('.seq-origin[data-origin="user"]').click();
  assert.equal((await browserState(page)).none, 'Nothing matches');
  await page.context().close();

  // No user sequences: the hint under "User Seq".
  const bare = await started({ replies: { list_sequences: LIST.filter((e) => e.origin === 'factory') } });
  await openBrowserDialog(bare);
  await bare.locator('.seq-origin[data-origin="user"]').click();
  s = await browserState(bare);
  assert.equal(s.none, 'No user sequences yet: save one from the Sequencer.');
  assert.deepEqual(s.genres, ['All (0)']);
  await bare.context().close();
});

test('auditions and Cancel restore the kept copy with its own enabled; Keep adds one undo entry', async () => {
  const page = await started();
  const undo = page.locator('.tb-history').first();
  assert.equal(await undo.isDisabled(), true);
  await openBrowserDialog(page);
  await row(page, 'Acid Rain').locator('.seq-row-name').click();
  await waitStatus(page, 'Sequence: Acid Rain (auditioning)');
  await row(page, 'Mine').locator('.seq-row-name').click();
  await waitStatus(page, 'Sequence: Mine (auditioning)');
  assert.deepEqual(await calls(page, 'get_sequence'), [{ id: 'factory:1' }, { id: '/d/sequences/Vapor/Mine.morseq' }]);
  let sent = await sentSeqs(page);
  assert.deepEqual(sent.map((q) => [q.name, q.enabled]), [['seq factory:1', true], ['seq /d/sequences/Vapor/Mine.morseq', true]]);
  assert.deepEqual((await browserState(page)).marked, ['/d/sequences/Vapor/Mine.morseq']);
  // The panels follow the audition.
  await page.waitForFunction(() => document.querySelector('.seq-name')?.textContent === 'seq /d/sequences/Vapor/Mine.morseq');

  await page.locator('.seq-cancel').click();
  await waitStatus(page, 'Cancelled');
  sent = await sentSeqs(page);
  assert.equal(sent.length, 3);
  assert.deepEqual(sent[2], liveSeq());
  assert.deepEqual(await panelLine(page), ['Old One', 'User Seq']);

  // Closing with Escape restores too.
  await page.clearLog();
  await openBrowserDialog(page);
  await row(page, 'Night Drive').locator('.seq-row-name').click();
  await waitStatus(page, 'Sequence: Night Drive (auditioning)');
  await page.keyboard.press('Escape');
  await waitStatus(page, 'Cancelled');
  sent = await sentSeqs(page);
  assert.deepEqual(sent.at(-1), liveSeq());

  // Keep: the auditioned sequence stays and makes one history entry.
  await page.clearLog();
  await openBrowserDialog(page);
  await row(page, 'Warehouse Pulse').locator('.seq-row-name').click();
  await waitStatus(page, 'Sequence: Warehouse Pulse (auditioning)');
  assert.equal(await undo.isDisabled(), true);
  await page.locator('.seq-keep').click();
  await waitStatus(page, 'Sequence: Warehouse Pulse');
  assert.equal(await dialogs(page), 0);
  assert.equal((await sentSeqs(page)).length, 1);
  await page.waitForFunction(() => !document.querySelector('.tb-history').disabled);
  // One step back is the sequence live before any audition, and there is no further step.
  await page.clearLog();
  await undo.click();
  await waitCalls(page, 'set_all', 1);
  sent = await sentSeqs(page);
  assert.deepEqual([sent[0].name, sent[0].enabled], ['Old One', false]);
  await page.waitForFunction(() => document.querySelector('.tb-history').disabled);
  await page.context().close();
});

test('a double click keeps; Preview holds note 48 and Keep or Cancel releases it', async () => {
  const page = await started();
  await openBrowserDialog(page);
  await page.locator('.seq-preview').click();
  await waitCalls(page, 'note_on', 1);
  assert.equal(await page.locator('.seq-preview.on').count(), 1);
  assert.equal(await page.locator('.seq-preview').getAttribute('title'), 'Hold a note so the sequence plays while you browse');
  await page.locator('.seq-preview').click();
  await waitCalls(page, 'note_off', 1);
  assert.equal(await page.locator('.seq-preview.on').count(), 0);
  await page.locator('.seq-preview').click();
  await waitCalls(page, 'note_on', 2);
  assert.deepEqual(await calls(page, 'note_on'), [{ note: 48, velocity: 0.9 }, { note: 48, velocity: 0.9 }]);

  await row(page, 'My Acid').locator('.seq-row-name').dblclick();
  await waitStatus(page, 'Sequence: My Acid');
  assert.equal(await dialogs(page), 0);
  assert.deepEqual(await calls(page, 'note_off'), [{ note: 48 }, { note: 48 }]);
  assert.deepEqual(await calls(page, 'get_sequence'), [{ id: '/d/sequences/Acid/My Acid.morseq' }]);
  const sent = await sentSeqs(page);
  assert.deepEqual(sent.map((q) => [q.name, q.enabled]), [['seq /d/sequences/Acid/My Acid.morseq', true]]);

  // Cancel releases a held note as well; an unplayable note is toasted and stays dark.
  await openBrowserDialog(page);
  await page.locator('.seq-preview').click();
  await waitCalls(page, 'note_on', 3);
  await page.locator('.seq-cancel').click();
  await waitCalls(page, 'note_off', 3);
  await page.evaluate(() => { window.__replies.note_on = { error: 'audio is not running' }; });
  await openBrowserDialog(page);
  await page.locator('.seq-preview').click();
  await waitStatus(page, 'audio is not running');
  assert.equal(await page.locator('.seq-preview.on').count(), 0);
  await page.context().close();
});

test('rename keeps the mark on the new id; removal confirms and clears the mark; failures are toasted', async () => {
  const page = await started();
  await openBrowserDialog(page);
  await row(page, 'Mine').locator('.seq-row-name').click();
  await waitStatus(page, 'Sequence: Mine (auditioning)');

  await row(page, 'Mine').locator('.seq-row-rename').click();
  await page.locator('.seq-ask').waitFor();
  let s = await askState(page);
  assert.deepEqual([s.title, s.name, s.chosen, s.newShown], ['Rename sequence', 'Mine', 'Vapor', false]);
  // The list that comes after the rename holds the moved entry.
  await page.evaluate(() => {
    window.__replies.list_sequences = window.__replies.list_sequences.map((e) => (e.name === 'Mine'
      ? { id: '/d/sequences/Acid/Yours.morseq', name: 'Yours', genre: 'Acid', origin: 'user' } : e));
  });
  await page.fill('.seq-ask-name', 'Yours');
  await page.selectOption('.seq-ask-genre', 'Acid');
  await page.locator('.seq-ask-save').click();
  await waitStatus(page, 'Renamed to Yours');
  assert.deepEqual(await calls(page, 'rename_sequence'), [{ id: '/d/sequences/Vapor/Mine.morseq', name: 'Yours', genre: 'Acid' }]);
  assert.deepEqual((await browserState(page)).marked, ['/d/sequences/Acid/Yours.morseq']);

  // Removal: the confirmation's texts; "Cancel" there keeps everything.
  await row(page, 'Yours').locator('.seq-row-remove').click();
  await waitDialogs(page, 2);
  assert.equal(await page.locator('.modal-confirm .modal-title').textContent(), 'Remove sequence');
  assert.equal(await page.locator('.modal-confirm .confirm-text').textContent(), 'Remove "Yours"? This cannot be undone.');
  assert.equal(await page.locator('.modal-confirm .primary .btn-label').textContent(), 'Remove');
  await page.locator('.modal-confirm .btn:not(.primary)').click();
  await waitDialogs(page, 1);
  assert.deepEqual(await calls(page, 'delete_sequence'), []);
  await page.evaluate(() => {
    window.__replies.list_sequences = window.__replies.list_sequences.filter((e) => e.name !== 'Yours');
  });
  await row(page, 'Yours').locator('.seq-row-remove').click();
  await page.locator('.modal-confirm .primary').click();
  await waitStatus(page, 'Removed Yours');
  assert.deepEqual(await calls(page, 'delete_sequence'), [{ id: '/d/sequences/Acid/Yours.morseq' }]);
  s = await browserState(page);
  assert.deepEqual(s.marked, []);
  assert.equal(s.rows.some((r) => r[0] === 'Yours'), false);

  // Failures of each command are toasted.
  await page.evaluate(() => Object.assign(window.__replies, {
    get_sequence: { error: 'no such sequence' }, delete_sequence: { error: 'cannot remove' },
    rename_sequence: { error: 'there is already a sequence called "X" in Acid' } }));
  await row(page, 'Night Drive').locator('.seq-row-name').click();
  await waitStatus(page, 'no such sequence');
  await row(page, 'My Acid').locator('.seq-row-remove').click();
  await page.locator('.modal-confirm .primary').click();
  await waitStatus(page, 'cannot remove');
  await row(page, 'My Acid').locator('.seq-row-rename').click();
  await page.locator('.seq-ask').waitFor();
  await page.fill('.seq-ask-name', 'X');
  await page.locator('.seq-ask-save').click();
  await waitStatus(page, 'there is already a sequence called "X" in Acid');
  await page.context().close();
});

test('a genre outside the list selects "New genre…" with it filled in', async () => {
  const page = await started();
  await openBrowserDialog(page);
  await page.evaluate(() => { window.__replies.list_sequences = { error: 'cannot list' }; });
  await row(page, 'Mine').locator('.seq-row-rename').click();
  await page.locator('.seq-ask').waitFor();
  const s = await askState(page);
  assert.deepEqual(s.options, ['Techno', 'House', 'Acid', 'New genre…']);
  assert.deepEqual([s.chosen, s.newShown, s.newValue], ['New genre…', true, 'Vapor']);
  await page.context().close();
});

test('names and genres holding markup show as text; a failed list is toasted and empty', async () => {
  let page = await started({ replies: { list_sequences: [{ id: '/d/x.morseq', name: XSS, genre: `<b>${XSS}</b>`, origin: 'user' }] } });
  await openBrowserDialog(page);
  const s = await browserState(page);
  assert.deepEqual(s.rows, [[XSS, `<b>${XSS}</b>`, 'User Seq', 2]]);
  assert.equal(s.genres[1], `<b>${XSS}</b> (1)`);
  assert.equal(await page.locator('.seq-browser img, .seq-browser b').count(), 0);
  await page.locator('.seq-row-name').first().click();
  await waitStatus(page, `Sequence: ${XSS} (auditioning)`);
  assert.equal(await page.evaluate(() => window.__xss ?? 0), 0);
  await page.context().close();

  page = await started({ replies: { list_sequences: { error: 'cannot read the folder' } } });
  await page.locator('.seq-browse').click();
  await waitStatus(page, 'cannot read the folder');
  assert.equal((await browserState(page)).none, 'Nothing matches');
  await page.context().close();
});

// Every text handed to translate while the sequence dialogs are walked through is a key of
// the page's own: no name or genre from the list ever becomes (part of) a key.
test('names and genres reach the translations only as values', async () => {
  const page = await started();
  await page.route('**/src/i18n.js', async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace(/export function translate\((\w+), params\) \{/,
      (whole, key) => `${whole}\n  (globalThis.__keys ??= new Set()).add(String(${key}));`);
    await route.fulfill({ response, body });
  });
  await page.reload();
  await pageStarted(page);
  await page.evaluate((answers) => {
    // eslint-disable-next-line no-eval
    for (const [name, src] of Object.entries(answers)) window.__replies[name] = (0, eval)(src);
  }, ANSWERS);
  await openBrowserDialog(page);
  await page.locator('.seq-origin[data-origin="user"]').click();
  await row(page, 'Mine').locator('.seq-row-name').click();
  await waitStatus(page, 'Sequence: Mine (auditioning)');
  await row(page, 'Mine').locator('.seq-row-remove').click();
  await page.locator('.modal-confirm').waitFor();
  await page.keyboard.press('Escape');
  await row(page, 'Mine').locator('.seq-row-rename').click();
  await page.locator('.seq-ask').waitFor();
  await page.fill('.seq-ask-name', 'Mine again');
  await page.locator('.seq-ask-save').click();
  await waitStatus(page, 'Renamed to Mine again');
  await page.locator('.seq-keep').click();
  await waitStatus(page, 'Sequence: Mine again');
  await openAsk(page);
  await page.locator('.seq-ask-save').click();
  await page.waitForFunction(() => /^Saved sequence /.test(document.querySelector('.footer .muted')?.textContent));
  const keys = await page.evaluate(() => [...(globalThis.__keys ?? [])]);
  assert.ok(keys.includes('Listen to {name}') && keys.includes('Remove "{name}"? This cannot be undone.'));
  const names = [...LIST.map((e) => e.name), ...LIST.map((e) => e.genre), 'Mine again', 'Old One'];
  assert.deepEqual(keys.filter((k) => names.some((n) => k.includes(n))), []);
  await page.context().close();
});

test('in German: the browser and its dialogs from keys only, the names from the list filled in as they are', async () => {
  const page = await started({ lang: 'de', record: true });
  await openBrowserDialog(page);
  assert.equal(await page.locator('.seq-browser .modal-title').textContent(), 'Sequenzen');
  assert.deepEqual(await page.locator('.seq-origin').allTextContents(), ['Alle', 'Werks-Seq.', 'Eigene Seq.']);
  assert.equal(await row(page, 'Mine').locator('.seq-row-name').getAttribute('data-help'), 'Mine anhören');
  assert.equal(await row(page, 'Mine').locator('.seq-row-rename').getAttribute('data-help'), 'Mine umbenennen oder verschieben');
  assert.equal(await row(page, 'Mine').locator('.seq-row-remove').getAttribute('data-help'), 'Mine entfernen');
  await row(page, 'Mine').locator('.seq-row-rename').click();
  await page.locator('.seq-ask').waitFor();
  assert.equal((await askState(page)).title, 'Sequenz umbenennen');
  assert.deepEqual(await strayTexts(page), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
