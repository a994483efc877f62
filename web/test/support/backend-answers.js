// How the real backend writes what it answers, for fakes that must not simply echo:
// a whole set comes back in the backend's own key order (here: reversed) with every
// fractional number as the shortest text of its 32-bit float (121.6), and a change list
// carries the 64-bit reading of that float (121.5999984741211). The functions stand alone
// (no outer names), so that the page's fake backend can carry their source text.
export function backendWholeSet(value) {
  const f32 = (x) => {
    if (Number.isInteger(x) && Math.abs(x) < 16777216) return x;
    const f = Math.fround(x);
    if (!Number.isFinite(f)) return null;
    for (let p = 1; p <= 9; p++) {
      const shortest = Number(f.toPrecision(p));
      if (Math.fround(shortest) === f) return shortest;
    }
    return f;
  };
  const walk = (v) => {
    if (typeof v === 'number') return f32(v);
    if (Array.isArray(v)) return v.map(walk);
    if (v && typeof v === 'object') {
      const out = {};
      for (const k of Object.keys(v).reverse()) out[k] = walk(v[k]);
      return out;
    }
    return v;
  };
  return walk(value);
}

export function backendChangeValue(x) {
  return typeof x === 'number' ? Math.fround(x) : x;
}
