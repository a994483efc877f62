#pragma once

// The engine's one vocabulary of vector lanes: four floats, four 32-bit integers (a
// comparison's mask), two doubles, and the few operations the block forms share.
//
// A lane form of a unit does, in each lane, exactly the scalar operations of the unit's plain
// form in the same order, so every lane gives the plain form's bits. These helpers keep that
// promise: min/max keep the scalar `hi < v ? hi : v` choice (a NaN v passes), loads and
// stores are plain copies, conversions truncate as the scalar cast does.

#include <cstdint>
#include <type_traits>

#if defined(__SSE__)
#include <immintrin.h>
#endif

namespace moravox::lanes {

typedef float Lanes __attribute__((vector_size(16)));
typedef std::int32_t Ints __attribute__((vector_size(16)));
typedef double Doubles __attribute__((vector_size(16)));

inline constexpr int kWidth = 4;

inline Lanes load(const float* p) {
  Lanes x;
  __builtin_memcpy(&x, p, sizeof x);
  return x;
}
inline void store(float* p, Lanes x) { __builtin_memcpy(p, &x, sizeof x); }

inline Ints load_ints(const std::int32_t* p) {
  Ints x;
  __builtin_memcpy(&x, p, sizeof x);
  return x;
}
inline void store_ints(std::int32_t* p, Ints x) { __builtin_memcpy(p, &x, sizeof x); }

inline Lanes splat(float v) { return Lanes{} + v; }
inline Ints splat_int(std::int32_t v) { return Ints{} + v; }

// A comparison's lanes are all ones or all zeros; these read the four sign bits at once.
inline int mask_bits(Ints m) {
#if defined(__SSE__)
  return _mm_movemask_ps(reinterpret_cast<__m128>(m));
#else
  return (m[0] < 0 ? 1 : 0) | (m[1] < 0 ? 2 : 0) | (m[2] < 0 ? 4 : 0) | (m[3] < 0 ? 8 : 0);
#endif
}
inline bool all_lanes(Ints m) { return mask_bits(m) == 0xF; }
inline bool no_lanes(Ints m) { return mask_bits(m) == 0; }
inline bool any_lanes(Ints m) { return mask_bits(m) != 0; }

// hi < v ? hi : v and lo > v ? lo : v, lane by lane: a NaN v passes both, as in the scalar
// clamps. On x86-64 each is one minps/maxps with that same NaN rule.
inline Lanes min_lanes(Lanes hi, Lanes v) {
#if defined(__SSE__)
  return _mm_min_ps(hi, v);
#else
  return hi < v ? hi : v;
#endif
}
inline Lanes max_lanes(Lanes lo, Lanes v) {
#if defined(__SSE__)
  return _mm_max_ps(lo, v);
#else
  return lo > v ? lo : v;
#endif
}

// |x| by clearing the sign bit: the same bits as std::fabs, NaN payloads included.
inline Lanes abs_lanes(Lanes x) { return reinterpret_cast<Lanes>(reinterpret_cast<Ints>(x) & 0x7FFFFFFF); }

// table[at[l]] in each lane.
inline Lanes gather(const float* table, Ints at) {
  return Lanes{table[at[0]], table[at[1]], table[at[2]], table[at[3]]};
}

// Truncation toward zero, as static_cast<std::int32_t> of an in-range float.
inline Ints truncate(Lanes x) { return __builtin_convertvector(x, Ints); }
inline Lanes to_float(Ints x) { return __builtin_convertvector(x, Lanes); }

// Rows of four lanes to columns: out[k] holds lane k of rows[0..3] (rows 16-byte aligned).
inline void transpose_rows(const float (*rows)[4], Lanes* out) {
#if defined(__SSE__)
  __m128 r0 = _mm_load_ps(rows[0]), r1 = _mm_load_ps(rows[1]), r2 = _mm_load_ps(rows[2]), r3 = _mm_load_ps(rows[3]);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  out[0] = r0, out[1] = r1, out[2] = r2, out[3] = r3;
#else
  for (int k = 0; k < 4; ++k) out[k] = Lanes{rows[0][k], rows[1][k], rows[2][k], rows[3][k]};
#endif
}

// ---- modulation ----------------------------------------------------------------------------
// v as one float or in every lane (splat's sum with a zero vector turns -0 into +0; this keeps
// the sign of a zero, as the scalar form has it). Templates over float and Lanes use it for
// their constants and settings.
template <typename T>
[[gnu::always_inline]] inline T broadcast(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    return T{v, v, v, v};
  }
}

}  // namespace moravox::lanes
