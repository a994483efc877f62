// Prints the translation tables side by side as CSV for review: the English key, then one
// column per language, one row per key of the page.
//
//   node tools/i18n-csv.js > tables.csv
import { extractKeys, TABLE_CODES } from './i18n-keys.js';
import { loadTables } from './i18n-check.js';

const cell = (text) => {
  const s = text === undefined ? '' : String(text);
  return /[",\n\r]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
};

const tables = await loadTables();
const lines = [['en', ...TABLE_CODES].map(cell).join(',')];
for (const key of extractKeys().keys()) lines.push([key, ...TABLE_CODES.map((c) => tables[c][key])].map(cell).join(','));
process.stdout.write(`${lines.join('\r\n')}\r\n`);
