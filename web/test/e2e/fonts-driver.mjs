// The real program under a virtual display, driven through WebKitWebDriver: the web view loads
// faces from the font files of the embedded asset table, a font file is served with a type the
// view does not show as a document (an unknown path gets the page as text/html instead), and the
// licence notice is served as text/plain with its committed text. Also reports the time to the
// first paint with the fonts in place.
//
// The page's policy allows no fetch of its own files (connect-src is the command channel only),
// so the types are seen through frames, as a user opening the files would see them.
//
//   node fonts-driver.mjs PROGRAM
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver
// cannot be started here.
import { readFileSync } from 'node:fs';
import { fail, runCheck } from './driver-kit.mjs';

const fontsDir = new URL('../../fonts/', import.meta.url);

await runCheck({ name: 'fonts-driver', prefix: 'moravox-fonts-' }, async (s) => {
  await s.waitFor('the page', "document.querySelectorAll('.piano .key[data-note]').length", 400);
  const painted = await s.asyncScript(`const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.moravox.postMessage({ kind: 'shell', op: 'app.painted', args: {} }).then(done, () => done(null));`);

  // The page's style sheet brings the rules; each face is fetched when asked for.
  for (const font of ['400 16px Inter', 'italic 300 16px Barlow', "700 16px 'Nunito Variable'"]) {
    const faces = await s.asyncScript(`const done = arguments[arguments.length - 1];
      document.fonts.load(arguments[0], 'Moravox').then((f) => done(f.map((x) => x.status)), (e) => done({ error: String(e) }));`,
    [font]);
    if (faces.error || !faces.length || !faces.every((st) => st === 'loaded')) fail(`${font} did not load: ${JSON.stringify(faces)}`);
  }

  const frames = await s.asyncScript(`const done = arguments[arguments.length - 1];
    const open = (src) => new Promise((resolve) => {
      const f = document.createElement('iframe');
      f.src = src;
      let polls = 0;
      const timer = setInterval(() => {
        const d = f.contentDocument;
        const shown = d && d.readyState === 'complete' && d.URL !== 'about:blank';
        if (shown || ++polls > 50) {
          clearInterval(timer);
          resolve({ shown: !!shown, type: shown ? d.contentType : null, text: shown ? d.body?.textContent ?? '' : '' });
          f.remove();
        }
      }, 100);
      document.body.append(f);
    });
    Promise.all(arguments[0].map(open)).then(done, (e) => done({ error: String(e) }));`,
  [['/fonts/LICENSE-fonts.txt', '/fonts/inter-latin-400-normal.woff2', '/fonts/no-such-font.woff2']]);
  if (frames.error) fail(`opening the files failed: ${frames.error}`);
  const [notice, font, unknown] = frames;
  if (notice.type !== 'text/plain') fail(`the licence notice is served as ${notice.type}`);
  if (notice.text !== readFileSync(new URL('LICENSE-fonts.txt', fontsDir), 'utf8')) fail('the licence notice differs from the committed one');
  // The contrast shows what the frame test tells apart: a name outside the table is the page.
  if (!unknown.shown || unknown.type !== 'text/html') fail(`an unknown font name gave ${JSON.stringify(unknown.type)}, not the page`);
  if (font.shown) fail(`the font file is served as a document of type ${font.type}`);

  console.log(`fonts-driver: faces load from the table, the notice is text; first paint ${painted === null ? 'unknown' : `${Math.round(painted)} ms`} after the start`);
});
