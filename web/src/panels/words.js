// The words the backend accepts for the panels' choices, with the labels shown (English
// keys, declared for the translation tables).
import { textKeys } from '../i18n.js';
export const OSC_WAVES = textKeys([['sine', 'Sine'], ['saw', 'Saw'], ['square', 'Square'], ['triangle', 'Triangle']]);
export const OSC_MODES = textKeys([['freq', 'FM'], ['phase', 'PM'], ['ring', 'Ring'], ['pw', 'Pulse width'],
  ['sync', 'Sync'], ['pdsq', 'PD square'], ['pdsaw', 'PD saw'], ['pdpulse', 'PD pulse']]);
export const PITCH_MODES = textKeys([['semitone', 'Semitone'], ['ratio', 'Ratio'], ['frequency', 'Frequency']]);
export const ENV_SOURCES = textKeys([['self', 'Own'], ['env1', 'ENV 1'], ['env2', 'ENV 2'], ['env3', 'ENV 3']]);
export const KS_EXCITES = textKeys([['guitar', 'Guitar'], ['piano', 'Piano'], ['metal', 'Metal'], ['glass', 'Glass']]);
export const NOISE_COLOURS = textKeys([['white', 'White'], ['pink', 'Pink'], ['brown', 'Brown'], ['grey', 'Grey'],
  ['blue', 'Blue'], ['violet', 'Violet'], ['velvet', 'Velvet'], ['crackle', 'Crackle']]);
export const FILTER_KINDS = textKeys([['lpStn12', 'LP Stn12'], ['lpLdr12', 'LP Ldr12'], ['lpLdr24', 'LP Ldr24'],
  ['lpFat12', 'LP Fat12'], ['lpFat24', 'LP Fat24'], ['lpGate', 'LP Gate'], ['lpMs20', 'LP MS20'],
  ['lp3Ler', 'LP 3-Ler'], ['lp1Pole', 'LP 1Pole'], ['lp8Pole', 'LP 8Pole'], ['hpMs20', 'HP MS20'],
  ['hp3Ler', 'HP 3-Ler'], ['hpStn12', 'HP Stn12'], ['bp3Ler', 'BP 3-Ler'], ['bpStn12', 'BP Stn12'],
  ['semLpBpHp', 'SEM LP-BP-HP'], ['semLpNoHp', 'SEM LP-NO-HP'], ['vowel', 'Vowel']]);
export const FILTER_MODELS = textKeys([['mini', 'Mini'], ['sem', 'SEM'], ['303', '303'], ['arp', 'ARP']]);
export const DRIVE_POSITIONS = textKeys([['pre', 'Pre'], ['post', 'Post']]);
export const LFO_WAVES = textKeys([['Sine', 'Sine'], ['Triangle', 'Triangle'], ['Saw Up', 'Saw up'], ['Saw Down', 'Saw down'],
  ['Square', 'Square'], ['Pulse 27%', 'Pulse 27%'], ['Pulse 13%', 'Pulse 13%'], ['S&H', 'Sample & hold'],
  ['Noise', 'Noise'], ['Random', 'Random'], ['Step', 'Step']]);
export const LFO_DESTS = textKeys([['Off', 'Off'], ['Pitch', 'Pitch'], ['Cutoff', 'Cutoff'], ['Resonance', 'Resonance'],
  ['Level', 'Level'], ['Pan', 'Pan'], ['Wave Scan', 'Wave scan']]);
export const TRIG_SYNCS = textKeys([['poly', 'Poly'], ['single', 'Single'], ['off', 'Free']]);
export const ENV_LOOPS = [...textKeys([['off', 'Off'], ['inf', 'Forever']]),
  ...Array.from({ length: 49 }, (_, i) => [String(i + 2), textKeys('{n}×'), { n: i + 2 }])];
export const STAGE_LOOPS = textKeys([['delayAttack', 'Delay–Attack'], ['delayHold', 'Delay–Hold'], ['delayDecay', 'Delay–Decay']]);
export const ARP_MODES = textKeys([['up', 'Up'], ['down', 'Down'], ['updn', 'Up/Down'], ['upanddn', 'Up & Down'],
  ['order', 'Order'], ['randonce', 'Random once'], ['random', 'Random'], ['chord', 'Chord'], ['phrase', 'Phrase']]);
export const ARP_OCTAVE_MODES = textKeys([['up', 'Up'], ['dn', 'Down'], ['updn', 'Up/Down'], ['alt', 'Alternate'],
  ['alt2', 'Alternate 2'], ['random', 'Random']]);
export const SEQ_DIRECTIONS = textKeys([['forward', 'Forward'], ['backward', 'Backward'], ['pingpong', 'Ping-pong'], ['random', 'Random']]);
export const TUNINGS = textKeys([['equal', 'Equal'], ['just', 'Just'], ['rast', 'Rast'], ['meantone', 'Meantone'],
  ['pythagorean', 'Pythagorean'], ['werckmeister', 'Werckmeister'], ['custom', 'Custom']]);
export const MIDI_CHANNELS = [...textKeys([['omni', 'Omni'], ['unison', 'Unison']]),
  ...Array.from({ length: 16 }, (_, i) => [String(i + 1), textKeys('Channel {n}'), { n: i + 1 }])];
export const NOTE_NAMES = textKeys(['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']);
export const CHORUS_MODES = textKeys([['classic', 'Classic'], ['junoi', 'Juno I'], ['junoii', 'Juno II'],
  ['junoboth', 'Juno I+II'], ['ensemble', 'Ensemble'], ['solina', 'Solina']]);
export const ROTARY_MODES = textKeys([['cabinet', 'Cabinet'], ['leslie122', 'Leslie 122']]);
export const WAH_MODES = textKeys([['auto', 'Auto'], ['manual', 'Manual']]);
export const DELAY_PANS = textKeys([['off', 'Off'], ['bounce', 'Bounce'], ['pan', 'Pan']]);
export const ECHO_SIDES = textKeys([['left', 'Left'], ['right', 'Right'], ['random', 'Random']]);
export const AMP_PEDALS = textKeys([['off', 'Off'], ['boost', 'Boost'], ['tubescreamer', 'Tube Screamer'], ['rat', 'Rat'],
  ['bigmuff', 'Big Muff'], ['fuzzface', 'Fuzz Face'], ['metalzone', 'Metal Zone'], ['octavefuzz', 'Octave fuzz'],
  ['klon', 'Klon']]);
export const AMP_MODELS = textKeys([['tweed', 'Tweed'], ['blackface', 'Blackface'], ['bassman', 'Bassman'], ['plexi', 'Plexi'],
  ['jcm800', 'JCM800'], ['hotrod', 'Hot Rod'], ['recto', 'Recto'], ['5150', '5150'], ['ac30', 'AC30'],
  ['dumble', 'Dumble'], ['jc120', 'JC-120'], ['modern', 'Modern']]);
export const AMP_CABS = textKeys([['off', 'Off'], ['combo112', 'Combo 1×12'], ['closed212', 'Closed 2×12'], ['v30', 'V30 4×12'],
  ['greenback', 'Greenback 4×12'], ['g12t75', 'G12T-75 4×12'], ['bass810', 'Bass 8×10'], ['jc120', 'JC-120 2×12'],
  ['user', 'User IR']]);
export const REVERB_TYPES = textKeys([['room', 'Room'], ['hall', 'Hall'], ['plate', 'Plate'], ['chamber', 'Chamber'],
  ['moorer', 'Moorer'], ['shimmer', 'Shimmer'], ['lx224', 'LX224']]);
export const MOD_SOURCES = ['env1', 'env2', 'env3', 'env4', 'env5', 'lfo1', 'lfo2', 'lfo3', 'lfo4', 'lfo5', 'velocity',
  'notenum', 'keytrack', 'polyat', 'monoat', 'modwheel', 'pitchbend', 'expr', 'sus', 'voicemod', 'mpex', 'mpey', 'seqmod',
  'constant'];
export const MOD_DESTS = ['pitch', 'cutoff', 'resonance', 'level', 'pan', 'scan', 'ring', 'noise1Level', 'noise2Level',
  'allOscInitial', 'allOscRatio', 'allOscLevel', 'dMorph', 'dDrive', 'dEnvAmt', 'dLfoAmt', 'dLevel', 'aCutoff', 'aReso',
  'aPreDrive', 'aEnvAmt', 'aLfoAmt', 'vcaLevel', 'vcaLfo3', 'lfo1Rate', 'lfo1Depth', 'lfo2Rate', 'lfo2Depth', 'lfo3Rate',
  'lfo3Depth', 'lfo4Rate', 'lfo4Depth', 'lfo5Rate', 'lfo5Depth'];
