#!/usr/bin/env bash
# Instructions per voice-sample under callgrind (deterministic): runs tools/voice_cost for
# each case named (all of them by default), counts the instructions of the measured blocks
# only, and prints them per block, per sample and per voice-sample (the whole engine's work,
# effects rack included, divided by the voices sounding).
#
#   tools/voice_cost.sh [CASE ...]        (BLOCKS=200 by default; BUILD=build/release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build/release}"
tool="$build/tools/voice_cost"
blocks="${BLOCKS:-200}"
[ -x "$tool" ] || { echo "voice_cost.sh: build the voice_cost target first ($tool)" >&2; exit 1; }
cases=("$@")
[ "${#cases[@]}" -gt 0 ] || cases=(initial16 plain16 sixop5x16 sixop5x32 sixop32x16 sixop32x32 heavy32)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '%-12s %6s %14s %12s %14s\n' case voices "Ir/block" "Ir/sample" "Ir/voice-smp"
for c in "${cases[@]}"; do
  valgrind --tool=callgrind --callgrind-out-file="$work/$c.out" \
    --toggle-collect='moravox::measured_blocks*' "$tool" "$c" "$blocks" >"$work/$c.txt" 2>"$work/$c.err"
  voices="$(awk '$1 == "voices" {print $2}' "$work/$c.txt")"
  samples="$(awk '$1 == "samples" {print $2}' "$work/$c.txt")"
  ir="$(awk '/^(summary|totals):/ {print $2; exit}' "$work/$c.out")"
  awk -v c="$c" -v v="$voices" -v s="$samples" -v ir="$ir" -v b="$blocks" 'BEGIN {
    printf "%-12s %6d %14.0f %12.0f %14.1f\n", c, v, ir / b, ir / s, (v > 0 ? ir / s / v : 0) }'
done
