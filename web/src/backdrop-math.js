// Sine, cosine, natural logarithm, exponential and power for the drawn backdrops, written
// with nothing but additions, multiplications and divisions. Math.sin, Math.pow and the like
// may differ in the last bit between script engines (the page runs in JavaScriptCore, its
// tests in V8), and one such bit can flip a written digit of a backdrop. IEEE double
// arithmetic is exact to the bit in every engine, so these give the same number everywhere.
// Accuracy is about 1e-15 relative over the ranges the backdrops use, far below the one
// decimal they write.

const TWO_PI = 6.283185307179586;
const HALF_PI = 1.5707963267948966;
const LN2 = 0.6931471805599453;

// sin(x) for |x| <= π/4 by its Taylor series, Horner form.
function sinKernel(x) {
  const x2 = x * x;
  let sum = 1 / 6227020800; // 1/13!
  sum = 1 / 39916800 - x2 * sum;
  sum = 1 / 362880 - x2 * sum;
  sum = 1 / 5040 - x2 * sum;
  sum = 1 / 120 - x2 * sum;
  sum = 1 / 6 - x2 * sum;
  return x - x * x2 * sum;
}

// cos(x) for |x| <= π/4.
function cosKernel(x) {
  const x2 = x * x;
  let sum = 1 / 87178291200; // 1/14!
  sum = 1 / 479001600 - x2 * sum;
  sum = 1 / 3628800 - x2 * sum;
  sum = 1 / 40320 - x2 * sum;
  sum = 1 / 720 - x2 * sum;
  sum = 1 / 24 - x2 * sum;
  sum = 0.5 - x2 * sum;
  return 1 - x2 * sum;
}

// x reduced to [-π/4, π/4] and the quarter turn it came from (0..3).
function reduce(x) {
  const turns = Math.round(x / TWO_PI);
  let r = x - turns * TWO_PI;
  const quarter = Math.round(r / HALF_PI);
  r -= quarter * HALF_PI;
  return { r, quarter: ((quarter % 4) + 4) % 4 };
}

export function detSin(x) {
  const { r, quarter } = reduce(x);
  switch (quarter) {
    case 0: return sinKernel(r);
    case 1: return cosKernel(r);
    case 2: return -sinKernel(r);
    default: return -cosKernel(r);
  }
}

export function detCos(x) {
  const { r, quarter } = reduce(x);
  switch (quarter) {
    case 0: return cosKernel(r);
    case 1: return -sinKernel(r);
    case 2: return -cosKernel(r);
    default: return sinKernel(r);
  }
}

// ln(x) for x > 0: x = m · 2^e with m in [√½, √2), then 2·atanh((m − 1)/(m + 1)).
export function detLog(x) {
  if (!(x > 0)) return x === 0 ? -Infinity : NaN;
  if (x === Infinity) return Infinity;
  let m = x;
  let e = 0;
  while (m >= 1.4142135623730951) { m /= 2; e += 1; }
  while (m < 0.7071067811865476) { m *= 2; e -= 1; }
  const s = (m - 1) / (m + 1);
  const s2 = s * s;
  let term = s;
  let sum = 0;
  for (let k = 1; k < 40; k += 2) {
    sum += term / k;
    term *= s2;
  }
  return e * LN2 + 2 * sum;
}

// e^x: x = k·ln 2 + r with |r| <= ln 2 / 2, the series for e^r, then k halvings or doublings.
export function detExp(x) {
  if (x !== x) return NaN;
  if (x > 709) return Infinity;
  if (x < -745) return 0;
  const k = Math.round(x / LN2);
  const r = x - k * LN2;
  let term = 1;
  let sum = 1;
  for (let n = 1; n < 24; ++n) {
    term = (term * r) / n;
    sum += term;
  }
  let scale = 1;
  for (let i = 0; i < Math.abs(k); ++i) scale *= 2;
  return k >= 0 ? sum * scale : sum / scale;
}

// x^y for x >= 0, as the backdrops use it (fractional powers of numbers in [0, 1]).
export function detPow(x, y) {
  if (y === 0) return 1;
  if (x === 0) return y > 0 ? 0 : Infinity;
  if (x === 1) return 1;
  return detExp(y * detLog(x));
}
