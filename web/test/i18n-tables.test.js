// The ten translation tables against the keys the extractor finds in the page's source,
// and the extractor and the check themselves on small fixtures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { extractKeys, keysOfSource } from '../tools/i18n-keys.js';
import { checkTables, loadTables } from '../tools/i18n-check.js';

test('every table holds exactly the page\'s keys, each with the key\'s placeholders and none empty', async () => {
  const problems = checkTables(extractKeys().keys(), await loadTables());
  assert.deepEqual(problems, [], problems.join('\n'));
});

test('the check names the table and the key of each fault', () => {
  const keys = ['Save', 'Saved {name}', 'Version {v}', 'Copied {name} to {c}'];
  const good = { Save: 'Speichern', 'Saved {name}': '{name} gespeichert', 'Version {v}': 'Version {v}',
    'Copied {name} to {c}': '{name} nach {c} kopiert' };
  assert.deepEqual(checkTables(keys, { de: good }), []);
  const cases = [
    [{ ...good, Save: undefined }, null, 'de.js: missing key "Save"'],
    [{ ...good, Open: 'Öffnen' }, null, 'de.js: extra key "Open" (no longer in the page)'],
    [{ ...good, 'Saved {name}': '{nom} gespeichert' }, null,
      'de.js: "Saved {name}" has placeholders {nom} where the key has {name}'],
    [{ ...good, 'Copied {name} to {c}': '{name} kopiert' }, null,
      'de.js: "Copied {name} to {c}" has placeholders {name} where the key has {c} {name}'],
    [{ ...good, 'Version {v}': 'Version' }, null, 'de.js: "Version {v}" has placeholders none where the key has {v}'],
    [{ ...good, Save: '' }, null, 'de.js: empty entry for "Save"'],
    [{ ...good, Save: '  ' }, null, 'de.js: empty entry for "Save"'],
  ];
  for (const [table, , expected] of cases) {
    const clean = Object.fromEntries(Object.entries(table).filter(([, v]) => v !== undefined));
    assert.deepEqual(checkTables(keys, { de: clean }), [expected]);
  }
});

test('the extractor finds the texts of translate, the wrappers, label tables and the marker, and nothing else', () => {
  const src = `
    import { translate, translatePlural, textKeys } from './i18n.js';
    // translate('in a comment') is no key
    const re = /translate\\('in a regex'\\)/;
    translate('Plain');
    translate("Double \\u2014 quoted", { n });
    translate(\`Template\`);
    translate(\`Dynamic \${x}\`);
    translate(on ? 'Open this section' : 'Close this section');
    translate(state === 'sliders' ? 'A' : 'B');
    translatePlural('{n} key', '{n} keys', n);
    setHelp(el, 'Help text');
    setHelp(el, textOfSomething);
    openDialog('Title', () => {}, { n });
    confirmDelete('Delete {name}?', n > 0 ? 'Many' : 'None', 'Delete', { name });
    askText('Rename patch', 'Name', e.name, 'Rename');
    buildLampButton('Save', 'green');
    openMenu(x, y, [{ label: 'Rename…', hint: 'A hint' }, { label: \`Dyn \${n}\` }]);
    knob('cutoff', 'Cutoff', 0, 127, { hint: 'Knob hint' });
    wordRow('mode', 'Mode', [['a', 'Alpha'], ['b', 'Beta']]);
    const T = textKeys([['sine', 'Sine'], ['1/4T', 2, 3], ['osc', 'OSC', 'Go to the oscillators']]);
    const U = textKeys({ id: 1, name: 'Named' });
    const V = textKeys(\`\${translate('Inside')} (F4)\`);
    function setHelp(el, text) { translate(text); }
    el.textContent = 'not a key';
  `;
  assert.deepEqual(keysOfSource(src).sort(), [
    '1/4T', '{n} key', '{n} keys', 'A', 'A hint', 'Alpha', 'B', 'Beta', 'Close this section', 'Cutoff', 'Delete',
    'Delete {name}?', 'Double \u2014 quoted', 'Go to the oscillators', 'Help text', 'Inside', 'Knob hint', 'Many',
    'Mode', 'Name', 'Named', 'None', 'OSC', 'Open this section', 'Plain', 'Rename', 'Rename patch', 'Rename…',
    'Save', 'Sine', 'Template', 'Title',
  ].sort());
});
