// The page as it loads with a stored language: the language is settled when i18n.js is
// evaluated, so this file sets the store first and imports it afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useStorage, readSetting } from '../src/settings.js';

const store = new Map([['moravox.lang', JSON.stringify('de')]]);
useStorage({ getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, String(v)) });
const { translate, translatePlural, currentLanguage, setLanguage, findLanguage } = await import('../src/i18n.js');

test('a stored language translates, fills placeholders and falls back to English', () => {
  assert.equal(currentLanguage(), 'de');
  assert.equal(findLanguage().native, 'Deutsch');
  const cases = [
    [translate('Version {v}', { v: 0.3 }), 'Version 0.3'],
    [translate('Save'), 'Speichern'],
    [translate('Saved {name}', { name: 'Pad {x}' }), 'Pad {x} gespeichert'],
    [translate('Saved {name}'), '{name} gespeichert'],
    [translate('A text no table holds'), 'A text no table holds'],
    [translatePlural('{n} wave', '{n} waves', 1), '1 Welle'],
    [translatePlural('{n} wave', '{n} waves', 2), '2 Wellen'],
    [translatePlural('{n} wave', '{n} waves', -1), '-1 Wellen'],
  ];
  for (const [got, expected] of cases) assert.equal(got, expected);
});

test('choosing another language stores it and reloads; a failed store still reloads', () => {
  let reloads = 0;
  setLanguage('de', () => { reloads += 1; });
  assert.equal(reloads, 0);
  setLanguage('fr', () => { reloads += 1; });
  assert.equal(reloads, 1);
  assert.equal(readSetting('lang', ''), 'fr');
  // The language stays for the life of the page.
  assert.equal(currentLanguage(), 'de');
  useStorage({ getItem: () => null, setItem: () => { throw new Error('full'); } });
  setLanguage('ja', () => { reloads += 1; });
  assert.equal(reloads, 2);
});
