import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  translate, translatePlural, detectLanguage, resolveLanguage, findLanguage, setLanguage, currentLanguage, LANGUAGES,
} from '../src/i18n.js';

test('English texts with placeholders filled and the plural form picked', () => {
  const cases = [
    [translate('Patch: {name}', { name: 'Acid $1 {x}' }), 'Patch: Acid $1 {x}'],
    [translate('Version {v}', { v: 0.3 }), 'Version 0.3'],
    [translate('Version {v}', {}), 'Version {v}'],
    [translate('Saved {name}'), 'Saved {name}'],
    [translate('Copied {name} to {c}', { name: 'Pad' }), 'Copied Pad to {c}'],
    [translate('{voice} (Vovizozer pad {n}) \u2014 GM key {key}', { voice: 'Bass drum', n: 1, key: 36 }),
      'Bass drum (Vovizozer pad 1) \u2014 GM key 36'],
    [translate('A text no table holds'), 'A text no table holds'],
    [translatePlural('{n} wave', '{n} waves', 1), '1 wave'],
    [translatePlural('{n} wave', '{n} waves', 0), '0 waves'],
    [translatePlural('{n} wave', '{n} waves', 2), '2 waves'],
    // Only exactly 1 is singular.
    [translatePlural('{n} wave', '{n} waves', -1), '-1 waves'],
    [translatePlural('{n} wave', '{n} waves', 1.5), '1.5 waves'],
    [translatePlural('{n} patch in {c}', '{n} patches in {c}', 1, { c: 'Pad' }), '1 patch in Pad'],
  ];
  for (const [got, expected] of cases) assert.equal(got, expected);
});

test('detection takes the first preferred language of the list, by its first two letters', () => {
  const cases = [
    [{ languages: ['de-AT', 'fr'] }, 'de'],
    [{ languages: ['pt-BR'] }, 'pt'],
    [{ languages: ['sv-SE'] }, 'en'],
    [{ languages: ['sv-SE', 'ZH-CN'] }, 'zh'],
    [{ languages: [], language: 'fr-CA' }, 'fr'],
    [{ language: 'ja' }, 'ja'],
    [{ languages: [] }, 'en'],
    [{}, 'en'],
    [undefined, 'en'],
    [{ get languages() { throw new Error('blocked'); } }, 'en'],
  ];
  cases.forEach(([nav, code], i) => assert.equal(detectLanguage(nav), code, `case ${i}`));
  // A stored code of the list wins; an unknown or empty one leaves it to the system.
  assert.equal(resolveLanguage('fr', { languages: ['de-DE'] }), 'fr');
  assert.equal(resolveLanguage('xx', { languages: ['de-DE'] }), 'de');
  assert.equal(resolveLanguage('', { languages: ['de-DE'] }), 'de');
  assert.equal(resolveLanguage(null, {}), 'en');
});

test('the language list, its lookups, and choosing the current language', () => {
  assert.deepEqual(LANGUAGES.map((l) => l.code), ['en', 'fr', 'es', 'de', 'it', 'pt', 'nl', 'pl', 'ru', 'ja', 'zh']);
  assert.equal(currentLanguage(), 'en');
  assert.equal(findLanguage().code, 'en');
  assert.equal(findLanguage('ru').native, '\u0420\u0443\u0441\u0441\u043a\u0438\u0439');
  assert.equal(findLanguage('xx').code, 'en');
  let reloads = 0;
  setLanguage('en', () => { reloads += 1; });
  assert.equal(reloads, 0);
});
