// A made-up library listing for the browser's tests and benchmark: factory categories, an
// imported bank, owned patches in nested user folders and a generated volume. Deterministic.
const CATS = ['Pad', 'Bass', 'Lead', 'Keys', 'Pluck', 'Bells', 'Arp', 'Strings', 'Brass', 'Organ'];
const MOODS = ['Bright', 'Dark', 'Warm', 'Cold', 'Calm', ''];
const DESIGNERS = ['Ada', 'Bo', 'Émile', 'Zoë', ''];
const WORDS = ['Glass', 'Velvet', 'Ember', 'Orbit', 'Drift', 'Nova', 'Ápex', 'Hollow', 'Pulse', 'Frost', 'ember', 'Zenith'];

export function makeListing(total = 300) {
  const out = [];
  let seed = 7;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const entry = (over) => ({ path: '', name: '', category: '', mood: pick(MOODS), designer: pick(DESIGNERS), bank: '',
    slot: 0, folder: '', owned: false, flags: Math.floor(rnd() * 32768) & ~(1 << 14), ...over });
  const factory = Math.round(total * 0.7);
  for (let i = 0; i < factory; i++) {
    const category = CATS[i % CATS.length];
    out.push(entry({ path: `/data/patches/factory/${category}/F${i}.moravox`, name: `${pick(WORDS)} ${category} ${i}`,
      category, bank: `Factory ${category}`, slot: Math.floor(i / CATS.length) }));
  }
  const imported = Math.round(total * 0.1);
  for (let i = 0; i < imported; i++) {
    out.push(entry({ path: `/data/patches/converted/Old Bank/I${i}.moravox`, name: `${pick(WORDS)} Imported ${i}`,
      category: i % 2 ? 'users/Old Bank' : 'Users/Old Bank/Leads', bank: 'Old Bank', slot: i }));
  }
  const user = ['', 'Pads', 'Pads/Soft', 'Live Set', 'Moravox SQ-80 Volume 01'];
  for (let i = 0; out.length < total - 2; i++) {
    const folder = user[i % user.length];
    out.push(entry({ path: `/data/patches/Users/${folder ? `${folder}/` : ''}U${i}.moravox`, name: `${pick(WORDS)} Mine ${i}`,
      category: folder || 'Pad', bank: folder ? `Users/${folder}` : 'Users', slot: i, folder, owned: true }));
  }
  // Two bank patches without a file.
  out.push(entry({ name: 'Asm One', category: 'Bass', bank: 'ASM', slot: 6 }));
  out.push(entry({ name: 'Asm Two', category: 'Bass', bank: 'ASM', slot: 12 }));
  return out;
}
