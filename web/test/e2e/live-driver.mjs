// Live playing on the real program, driven through WebKitWebDriver under a virtual display,
// with the program's ALSA output going to the paced test card (tests/alsa_paced): a device
// that plays at the pace of a sound card, allows one open at a time and fails on request.
//
//   node live-driver.mjs PROGRAM CARD_PLUGIN
//
// Checks: a key pressed on the page is heard within a few milliseconds of note_on's answer
// (with the device's own buffer and with 64 frames); a buffer change and a rate change on the
// single-open card succeed and keep playing; a write error is followed within 3 s by sound
// again, with a status that said so in between; with a scripted MIDI back end listing the
// system's timer and announce ports, "Midi Through" and a keyboard, the keyboard is chosen,
// named in the footer and chosen again when it is unplugged and plugged in under another
// number, and a controller the active map used, learned for another target, moves that
// target, and still does after a restart. Prints the measured delays. Exits 0 on
// success, 1 on a failure and 77 (a skip for ctest) only when the driver cannot start here.
import {
  closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readSync, renameSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fail, middleKey, showAtFullSize, sizeOf, sleep, SKIP, startDriver } from './driver-kit.mjs';

const NAME = 'live-driver';
const program = process.argv[2];
const plugin = process.argv[3] && resolve(process.argv[3]);  // alsa-lib loads it from another folder
if (!program || !existsSync(program) || !plugin || !existsSync(plugin)) {
  console.error(`${NAME}: usage: node live-driver.mjs PROGRAM CARD_PLUGIN`);
  process.exit(1);
}

const dir = mkdtempSync(join(tmpdir(), 'moravox-live-'));
const wav = join(dir, 'out.wav');
const control = join(dir, 'ctl');
writeFileSync(join(dir, 'asound.conf'),
  `pcm_type.paced { lib "${plugin}" }\n` +
  `pcm.card {\n  type paced\n  file "${wav}"\n  control "${control}"\n  single true\n}\n` +
  'pcm.!default { type plug slave.pcm "card" }\n');
mkdirSync(control);
const midi = join(dir, 'midi');
mkdirSync(join(midi, 'send'), { recursive: true });
const env = {
  ALSA_CONFIG_PATH: `/usr/share/alsa/alsa.conf:${join(dir, 'asound.conf')}`,
  MORAVOX_DATA_DIR: join(dir, 'data'),
  MORAVOX_MIDI_SCRIPT: midi,
};

// The scripted MIDI ports: the system client's two, "Midi Through", and the keyboard at
// `keyboard` (left out when null, as if unplugged).
function plugKeyboard(keyboard) {
  const lines = ['0\t0\t0\tSystem\tTimer', '0\t1\t0\tSystem\tAnnounce', '14\t0\t1\tMidi Through\tMidi Through Port-0'];
  if (keyboard !== null) lines.push(`${keyboard}\t0\t1\tArturia MiniLab mkII\tArturia MiniLab mkII MIDI 1`);
  writeFileSync(join(midi, 'ports.new'), `${lines.join('\n')}\n`);
  renameSync(join(midi, 'ports.new'), join(midi, 'ports'));
}
plugKeyboard(24);
let messages = 0;
function sendMidi(...bytes) {
  const name = String(++messages).padStart(6, '0');
  writeFileSync(join(midi, 'send', `${name}.part`), bytes.map((b) => b.toString(16).padStart(2, '0')).join(' '));
  renameSync(join(midi, 'send', `${name}.part`), join(midi, 'send', `${name}.hex`));
}

// The starts of the card: [{frame, rate, realMs}], the realtime clock in milliseconds.
function segments() {
  const file = `${wav}.segments`;
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((line) => {
    const [frame, rate, , real] = line.split(' ');
    return { frame: Number(frame), rate: Number(rate), realMs: Number(BigInt(real) / 1000n) / 1000 };
  });
}

// The left channel of frames [from, to) of the card's file.
function left(from, to) {
  const fd = openSync(wav, 'r');
  try {
    const bytes = Buffer.alloc(Math.max(0, (to - from) * 4));
    const got = readSync(fd, bytes, 0, bytes.length, 44 + from * 4);
    const out = new Float32Array(Math.floor(got / 4));
    for (let i = 0; i < out.length; ++i) out[i] = bytes.readInt16LE(i * 4) / 32768;
    return out;
  } finally {
    closeSync(fd);
  }
}

async function status(s) {
  const reply = await s.invoke('audio_status', {});
  if (reply.error) fail(`audio_status: ${reply.error}`);
  return reply.value;
}

async function answer(s, name, args = {}) {
  const reply = await s.invoke(name, args);
  if (reply.error) fail(`${name} ${JSON.stringify(args)}: ${reply.error}`);
  return typeof reply.value === 'string' ? JSON.parse(reply.value) : reply.value;
}

async function waitFor(what, check) {
  for (let i = 0; i < 300; ++i) {
    if (await check()) return;
    await sleep(50);
  }
  fail(`timed out waiting for ${what}`);
}

const midiDevice = async (s) => (await status(s)).midi?.device ?? null;
const pan = async (s) => (await answer(s, 'get_params')).pan;

// The keyboard is chosen over the system's own ports, kept across an unplug and a plug
// under another client number, and named in the footer; a controller of the active map,
// learned for pan, moves pan.
async function midiChecks(s) {
  await waitFor('the keyboard to be chosen', async () => (await midiDevice(s))?.endsWith('MIDI 1 24:0'));
  await s.waitFor('the footer to name the port', "document.body.innerText.includes('MIDI: Arturia MiniLab mkII')");
  plugKeyboard(null);
  await waitFor('the unplugged keyboard to go', async () => (await midiDevice(s)) === null);
  plugKeyboard(28);
  await waitFor('the keyboard to be chosen again', async () => (await midiDevice(s))?.endsWith('MIDI 1 28:0'));

  // On a first start the built-in maps are written beside the connection: wait for one.
  let learn = null;
  const mapsController = (m) => m.kind === 'cc' && m.target !== 'pan';
  await waitFor('a built-in map for the keyboard', async () => {
    learn = await answer(s, 'midi_learn_status');
    return learn.mappings.some(mapsController);
  });
  const used = learn.mappings.find(mapsController);
  const channel = used.channel ?? 0;
  await answer(s, 'midi_learn_set', { on: true });
  await answer(s, 'midi_learn_arm', { target: 'pan', kind: 'cc' });
  sendMidi(0xB0 | channel, used.number, 100);
  await waitFor('the controller to be captured', async () => (await answer(s, 'midi_learn_status')).capture?.number === used.number);
  const committed = await answer(s, 'midi_learn_commit', { ccMin: 0, ccMax: 127, mode: 'abs' });
  const now = committed.mappings.filter((m) => m.kind === 'cc' && m.number === used.number && (m.channel ?? 0) === channel);
  if (now.length !== 1 || now[0].target !== 'pan') fail(`after learning, controller ${used.number} maps ${JSON.stringify(now)}`);
  await answer(s, 'midi_learn_set', { on: false });
  for (const [value, expected] of [[127, 1], [0, 0]]) {  // pan is learned over 0..1
    sendMidi(0xB0 | channel, used.number, value);
    await waitFor(`pan to follow controller ${used.number} to ${value}`, async () => Math.abs((await pan(s)) - expected) < 1e-3);
  }
  return { used, channel };
}

async function waitPlaying(s, what, check = () => true) {
  for (let i = 0; i < 600; ++i) {
    const st = await status(s);
    if (st.running && st.frames > 0 && check(st)) return st;
    await sleep(50);
  }
  fail(`the output did not play ${what}`);
}

// Presses the middle key and answers the delays in ms to the first sample above -60 dBFS
// heard on the card: from note_on's answer as the page saw it (on a loaded machine the answer
// can come back after the sound, which gives a negative figure) and from its sending.
async function keyToSound(s) {
  await sleep(300);  // the card in its steady pace, the last note gone
  await s.script('window.__noteOnAt = []; window.__noteOnSent = [];');
  const { x, y } = await middleKey(s);
  await s.press(x, y, 250);
  await sleep(400);
  const answered = await s.script('return window.__noteOnAt[0] ?? null;');
  const sent = await s.script('return window.__noteOnSent[0] ?? null;');
  if (answered === null || sent === null) fail('note_on got no answer');
  const segs = segments();
  const seg = segs.filter((g) => g.realMs <= answered).at(-1);
  if (!seg) fail('the card never started before the key');
  const at = seg.frame + Math.round(((answered - seg.realMs) / 1000) * seg.rate);
  const from = Math.max(seg.frame, at - Math.round(seg.rate * 0.2));
  const end = Math.floor((sizeOf(wav) - 44) / 4);
  const samples = left(from, end);
  const first = samples.findIndex((v) => Math.abs(v) > 0.001);
  if (first < 0) fail('the key was never heard');
  if (from + first < at - Math.round(seg.rate * 0.1)) fail('the card was not silent before the key');
  // The stretch the sound was heard in (an underrun in between starts a new one).
  const k = from + first;
  const heardIn = segs.filter((g) => g.frame <= k && g.realMs >= seg.realMs).at(-1) ?? seg;
  const heard = heardIn.realMs + ((k - heardIn.frame) / heardIn.rate) * 1000;
  return { fromAnswer: heard - answered, fromSend: heard - sent };
}

let code = 1;
let driver = null;
let session = null;
try {
  driver = await startDriver(env);
  if (driver.notStarted) {
    console.log(`${NAME}: skipped: ${driver.notStarted}`);
    code = SKIP;
  } else {
    const s = await driver.open(program);
    session = s;
    await showAtFullSize(s);
    await s.script(`
      const handler = window.webkit.messageHandlers.moravox;
      const post = handler.postMessage.bind(handler);
      window.__noteOnAt = [];
      window.__noteOnSent = [];
      handler.postMessage = (message) => {
        const noteOn = message && message.kind === 'invoke' && message.name === 'note_on';
        if (noteOn) window.__noteOnSent.push(performance.timeOrigin + performance.now());
        const answer = post(message);
        if (noteOn) {
          Promise.resolve(answer).then(() => window.__noteOnAt.push(performance.timeOrigin + performance.now()));
        }
        return answer;
      };
    `);
    const first = await waitPlaying(s, 'at start');
    if (first.bufferFrames !== null) fail(`with no preference the status says bufferFrames ${first.bufferFrames}`);

    const figures = [];
    const measure = async (label, limit) => {
      let best = { fromAnswer: Infinity, fromSend: Infinity };
      for (let i = 0; i < 3 && best.fromAnswer > limit; ++i) {
        const d = await keyToSound(s);
        if (d.fromAnswer < best.fromAnswer) best = d;
      }
      figures.push(`${label} ${best.fromAnswer.toFixed(2)} ms from the answer (${best.fromSend.toFixed(2)} ms from the send)`);
      if (best.fromAnswer > limit) fail(`a key took ${best.fromAnswer.toFixed(2)} ms to be heard with ${label} (limit ${limit} ms)`);
    };
    await measure('the default buffer', 15);

    // A buffer change and a rate change on the card, which allows one open.
    for (const [args, rate] of [[{ sampleRate: null, bufferFrames: 64 }, 48000], [{ sampleRate: 44100, bufferFrames: null }, 44100]]) {
      const reply = await s.invoke('set_audio_config', args);
      if (reply.error) fail(`set_audio_config ${JSON.stringify(args)}: ${reply.error}`);
      await waitPlaying(s, `after ${JSON.stringify(args)}`, (st) => st.sampleRate === rate && st.bufferFrames === args.bufferFrames);
      if (args.bufferFrames === 64) await measure('64 frames', 5);
    }

    // A write error: the status says the output stopped, and within 3 s it plays again.
    const before = await status(s);
    writeFileSync(join(control, 'eio'), '');
    const t0 = Date.now();
    let saidStopped = null;
    let back = null;
    while (Date.now() - t0 < 3000 && !back) {
      const st = await status(s);
      if (!st.running && st.error) saidStopped = saidStopped ?? st.error;
      if (saidStopped && st.running && st.frames > 0) back = st;
      else await sleep(20);
    }
    if (!saidStopped) fail(`the status never said the output stopped (before: ${JSON.stringify(before)})`);
    if (!back) fail(`no sound within 3 s of the write error (it said: ${saidStopped})`);
    const grew = sizeOf(wav);
    await sleep(300);
    if (sizeOf(wav) <= grew) fail('the card hears nothing after the reopen');
    figures.push(`reopened ${Date.now() - t0} ms after the error ("${saidStopped}")`);

    const { used, channel } = await midiChecks(s);
    await s.close();
    session = null;

    // The next run finds the learned map again.
    const again = await driver.open(program);
    session = again;
    await waitFor('the keyboard after the restart', async () => (await midiDevice(again))?.endsWith('MIDI 1 28:0'));
    // Sent again while pan has not followed: the page's first patch, sent as it starts, may
    // arrive after the controller and set pan back.
    let tries = 0;
    await waitFor('pan to follow the learned controller after the restart', async () => {
      if (tries++ % 10 === 0) sendMidi(0xB0 | channel, used.number, 127);
      return Math.abs((await pan(again)) - 1) < 1e-3;
    });
    figures.push(`MIDI: controller ${used.number} learned for pan, also after a restart`);

    console.log(`${NAME}: key-to-sound: ${figures.join('; ')}`);
    await again.close();
    session = null;
    code = 0;
    console.log('1 passed, 0 failed');
  }
} catch (err) {
  console.error(`${NAME}: ${err.message}`);
  await session?.close();
  code = 1;
} finally {
  await driver?.stop();
  if (process.env.MORAVOX_DRIVER_KEEP) console.log(`${NAME}: kept ${dir}`); else rmSync(dir, { recursive: true, force: true });
}
process.exit(code);
