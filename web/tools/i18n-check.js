// The check of the ten translation tables against the keys the extractor finds in the
// page's source: every key in every table, no key a table has that the page lacks, the
// same placeholders as the key, and no empty entry. Each problem names its table and key.
//
//   node tools/i18n-check.js   prints the problems; exits 1 when there are any
import { fileURLToPath } from 'node:url';
import { extractKeys, TABLE_CODES } from './i18n-keys.js';

const placeholders = (text) => [...String(text).matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const sameSet = (a, b) => {
  const x = [...new Set(a)];
  const y = [...new Set(b)];
  return x.length === y.length && x.every((v, i) => v === y[i]);
};
const show = (list) => (list.length ? [...new Set(list)].map((p) => `{${p}}`).join(' ') : 'none');

// keys: an iterable of the page's keys; tables: {code: {key: text}}.
export function checkTables(keys, tables) {
  const wanted = new Set(keys);
  const problems = [];
  for (const [code, table] of Object.entries(tables)) {
    for (const key of wanted) {
      if (!Object.hasOwn(table, key)) problems.push(`${code}.js: missing key ${JSON.stringify(key)}`);
    }
    for (const [key, text] of Object.entries(table)) {
      if (!wanted.has(key)) { problems.push(`${code}.js: extra key ${JSON.stringify(key)} (no longer in the page)`); continue; }
      if (typeof text !== 'string' || text.trim() === '') {
        problems.push(`${code}.js: empty entry for ${JSON.stringify(key)}`);
        continue;
      }
      const want = placeholders(key);
      const got = placeholders(text);
      if (!sameSet(want, got)) {
        problems.push(`${code}.js: ${JSON.stringify(key)} has placeholders ${show(got)} where the key has ${show(want)}`);
      }
    }
  }
  return problems;
}

export async function loadTables(codes = TABLE_CODES) {
  const tables = {};
  for (const code of codes) tables[code] = (await import(`../src/lang/${code}.js`)).default;
  return tables;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const problems = checkTables(extractKeys().keys(), await loadTables());
  for (const p of problems) console.log(p);
  if (problems.length) {
    console.log(`${problems.length} problem(s). A new text needs one line in each table of web/src/lang/.`);
    process.exit(1);
  }
  console.log('the ten tables match the page\'s keys');
}
