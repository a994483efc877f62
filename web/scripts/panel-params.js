// Writes the list of every parameter the panels send, built from the panels' tables on
// the initial patch, to tests/data/web/panel_params.json, where a backend test sets each
// name with each value. Run after changing a panel table: node scripts/panel-params.js
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { panelParamsText } from '../src/panels/names.js';

const out = fileURLToPath(new URL('../../tests/data/web/panel_params.json', import.meta.url));
writeFileSync(out, panelParamsText());
console.log(`wrote ${out}`);
