// MIDI learn on the real program under a virtual display, driven through WebKitWebDriver,
// with no MIDI device present: the MIDI box's learn key turns learn mode on and brings the
// learn bar, a click on the digital filter's cutoff knob arms it ("… is armed"), and "Done"
// on the bar leaves learn mode, the bar and the marks.
//
//   node midi-learn-driver.mjs PROGRAM
//
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver
// cannot be started here.
import { fail, runCheck, showAtFullSize } from './driver-kit.mjs';

// The middle of the first element that `selector` finds, scrolled into view.
const centreOf = (s, selector) => s.script(`
  const el = document.querySelector(arguments[0]);
  if (!el) return null;
  el.scrollIntoView({ block: 'center', inline: 'center' });
  const r = el.getBoundingClientRect();
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
`, [selector]);

async function clickOn(s, selector) {
  const at = await centreOf(s, selector);
  if (!at) fail(`nothing on the page matches ${selector}`);
  await s.press(at.x, at.y, 60);
}

await runCheck({ name: 'midi-learn-driver', prefix: 'moravox-midilearn-' }, async (s) => {
  await showAtFullSize(s);
  await s.waitFor('the frame\'s start', "document.body.classList.contains('midi-learn') === false "
    + "&& !!document.querySelector('[data-learn=\"dFilterCutoff\"] .knob')", 300);

  await clickOn(s, '.midi-open');
  await s.waitFor('the MIDI box', "!!document.querySelector('.modal-midi .midi-box-learn .section-key')");
  await clickOn(s, '.modal-midi .midi-box-learn .section-key');
  await s.waitFor('the learn bar', "!!document.querySelector('.midi-bar')");
  const marked = await s.script("return document.querySelectorAll('[data-learn].learn-open').length;");
  if (!(marked > 50)) fail(`learn mode marked ${marked} controls`);
  await clickOn(s, '.modal-midi .modal-x');
  await s.waitFor('the MIDI box to close', "!document.querySelector('.modal-midi')");

  await clickOn(s, '[data-learn="dFilterCutoff"] .knob');
  await s.waitFor('the "is armed" bar', "document.querySelector('.midi-bar-what')?.textContent.includes(' is armed')");
  const what = await s.script("return document.querySelector('.midi-bar-what').textContent;");
  const armed = await s.script("return document.querySelector('[data-learn=\"dFilterCutoff\"]').classList.contains('learn-armed');");
  if (!armed) fail('the cutoff knob is not marked as armed');
  const status = (await s.invoke('midi_learn_status', {})).value;
  if (status?.armed?.target !== 'dFilterCutoff' || status.armed.kind !== 'cc') {
    fail(`the backend armed ${JSON.stringify(status?.armed)}`);
  }

  await clickOn(s, '.midi-bar-off');
  await s.waitFor('the bar to go', "!document.querySelector('.midi-bar') && !document.body.classList.contains('midi-learn')");
  const left = await s.script("return document.querySelectorAll('.learn-open, .learn-armed, .learn-mapped').length;");
  if (left !== 0) fail(`${left} marks stayed after Done`);
  const after = (await s.invoke('midi_learn_status', {})).value;
  if (after?.on !== false) fail(`learn mode is still on in the backend: ${JSON.stringify(after)}`);
  console.log(`midi-learn-driver: ${marked} controls marked; the bar read "${what}"`);
});
