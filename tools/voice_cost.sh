#!/usr/bin/env bash
# Instructions per voice-sample under callgrind (deterministic): runs tools/voice_cost for
# each case named (all of them by default), counts the instructions of the measured blocks
# only, and prints them per block, per sample and per voice-sample (the whole engine's work,
# effects rack included, divided by the voices sounding), beside the case's target.
#
# The SoundFont cases (sf-fluid: FluidR3's piano, sf-tim: TimGM6mb's piano) run
# bench_soundfont_service's one-iteration playback with no note and with an eight-note chord
# and divide the difference by the zone voice-samples it counts (no per-block figures).
#
#   tools/voice_cost.sh [CASE ...]        (BLOCKS=200 by default; BUILD=build/release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build/release}"
tool="$build/tools/voice_cost"
sf_bench="$build/bench/bench_soundfont_service"
blocks="${BLOCKS:-200}"
cases=("$@")
[ "${#cases[@]}" -gt 0 ] || cases=(initial16 plain16 sixop5x16 sixop5x32 sixop32x16 sixop32x32 heavy32 zone16 sf-fluid sf-tim)
target_of() {
  case "$1" in
    plain16) echo 212 ;;
    sixop*) echo 160 ;;
    heavy32) echo 1000 ;;
    sf-fluid) echo 87 ;;
    sf-tim) echo 98 ;;
    *) echo - ;;
  esac
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '%-12s %6s %14s %12s %14s %8s\n' case voices "Ir/block" "Ir/sample" "Ir/voice-smp" target
for c in "${cases[@]}"; do
  case "$c" in
    sf-fluid | sf-tim)
      [ -x "$sf_bench" ] || { echo "voice_cost.sh: build the bench_soundfont_service target first ($sf_bench)" >&2; exit 1; }
      name=BM_PlaybackOnce
      [ "$c" = sf-tim ] && name=BM_PlaybackTimOnce
      for a in 0 8; do
        valgrind --tool=callgrind --callgrind-out-file="$work/$c-$a.out" --toggle-collect='*bench_render_fixed*' \
          "$sf_bench" --benchmark_filter="^$name/$a/" >"$work/$c-$a.txt" 2>"$work/$c-$a.err"
      done
      if grep -q 'error_occurred\|ERROR\|not installed' "$work/$c-8.txt"; then
        printf '%-12s %s\n' "$c" "skipped: its SoundFont is not installed"
        continue
      fi
      ir0="$(awk '/^(summary|totals):/ {print $2; exit}' "$work/$c-0.out")"
      ir8="$(awk '/^(summary|totals):/ {print $2; exit}' "$work/$c-8.out")"
      vs="$(sed -n 's/.*voice_samples=\([0-9.]*\)\([kM]\?\).*/\1 \2/p' "$work/$c-8.txt" | head -1)"
      awk -v c="$c" -v a="$ir0" -v b="$ir8" -v vs="$vs" -v t="$(target_of "$c")" 'BEGIN {
        split(vs, p, " "); n = p[1] * (p[2] == "k" ? 1000 : (p[2] == "M" ? 1000000 : 1));
        printf "%-12s %6s %14s %12s %14.1f %8s\n", c, "8", "-", "-", (n > 0 ? (b - a) / n : 0), t }'
      ;;
    *)
      [ -x "$tool" ] || { echo "voice_cost.sh: build the voice_cost target first ($tool)" >&2; exit 1; }
      valgrind --tool=callgrind --callgrind-out-file="$work/$c.out" \
        --toggle-collect='moravox::measured_blocks*' "$tool" "$c" "$blocks" >"$work/$c.txt" 2>"$work/$c.err"
      voices="$(awk '$1 == "voices" {print $2}' "$work/$c.txt")"
      samples="$(awk '$1 == "samples" {print $2}' "$work/$c.txt")"
      ir="$(awk '/^(summary|totals):/ {print $2; exit}' "$work/$c.out")"
      awk -v c="$c" -v v="$voices" -v s="$samples" -v ir="$ir" -v b="$blocks" -v t="$(target_of "$c")" 'BEGIN {
        printf "%-12s %6d %14.0f %12.0f %14.1f %8s\n", c, v, ir / b, ir / s, (v > 0 ? ir / s / v : 0), t }'
      ;;
  esac
done
