// The page's translate, rewritten on its way to the page so that it notes each text it is
// handed; strayTexts then answers those that are no key the extractor finds in the source
// (a text translated already, or one that reaches translate undeclared).
import { extractKeys } from '../../tools/i18n-keys.js';

export async function recordTranslate(page) {
  await page.route('**/src/i18n.js', async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace(
      'export function translate(text, params) {\n  const key = String(text);',
      'export function translate(text, params) {\n  const key = String(text);\n  (globalThis.__keys ??= new Set()).add(key);');
    await route.fulfill({ response, body });
  });
}

export async function strayTexts(page, keys = extractKeys()) {
  return (await page.evaluate(() => [...(globalThis.__keys ?? [])])).filter((k) => k !== '' && !keys.has(k));
}
