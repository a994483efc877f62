import { test } from 'node:test';
import assert from 'node:assert/strict';
import { translate, translatePlural } from '../src/i18n.js';

test('English texts with placeholders filled and the plural form picked', () => {
  const cases = [
    [translate('Patch: {name}', { name: 'Acid $1 {x}' }), 'Patch: Acid $1 {x}'],
    [translate('Version {v}', {}), 'Version {v}'],
    [translate('{voice} (Vovizozer pad {n}) \u2014 GM key {key}', { voice: 'Bass drum', n: 1, key: 36 }),
      'Bass drum (Vovizozer pad 1) \u2014 GM key 36'],
    [translatePlural('{n} parameter nudged', 'Mutated: {n} parameters nudged', 1), '1 parameter nudged'],
    [translatePlural('{n} parameter nudged', 'Mutated: {n} parameters nudged', 0), 'Mutated: 0 parameters nudged'],
    [translatePlural('{n} key', '{n} keys', 37), '37 keys'],
  ];
  for (const [got, expected] of cases) assert.equal(got, expected);
});
