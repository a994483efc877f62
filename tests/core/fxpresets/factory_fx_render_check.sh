#!/usr/bin/env bash
# Renders every factory effect preset, applied to the initial patch, through the headless
# demo render and measures each WAV with sox:
#   - soxi reads it, and `sox stats` shows no NaN;
#   - its peak is at or under the limiter's ceiling (-1 dBFS, 0.89125);
#   - its RMS is above -50 dBFS;
#   - it differs from the dry render: the RMS of (wet - dry) is above -40 dBFS.
# Prints one line per preset and exits non-zero when any preset fails.
#
# usage: tests/core/fxpresets/factory_fx_render_check.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
build=${1:-build/release}
out=${2:-$(mktemp -d)}
ceiling=0.89125097
mkdir -p "$out/patches" "$out/wav"

MORAVOX_FX_PATCH_DIR="$out/patches" "$build/tests/moravox_core_tests" \
  --gtest_filter='FactoryFxPatches.*' >"$out/patches.log" 2>&1 || { cat "$out/patches.log"; exit 1; }
"$build/src/moravox" --render-demo "$out/dry.wav" >/dev/null

stat_of() {  # FILE FIELD: the Overall column of one `sox stats` line
  sox "$1" -n stats 2>&1 | awk -v f="$2" 'index($0, f) == 1 { print $(NF-2) }'
}

fails=0
printf '%-4s %-24s %8s %8s %9s %s\n' pos name peak rms_dB diff_dB verdict
while IFS=$'\t' read -r stem name category; do
  wav="$out/wav/$stem.wav"
  verdict=ok
  if ! "$build/src/moravox" --render-demo "$wav" --patch "$out/patches/$stem.json" >/dev/null 2>"$out/wav/$stem.err"; then
    verdict="render failed: $(cat "$out/wav/$stem.err")"
  elif ! soxi "$wav" >/dev/null 2>&1; then
    verdict="soxi cannot read it"
  else
    stats=$(sox "$wav" -n stats 2>&1)
    grep -qi nan <<<"$stats" && verdict="NaN in stats"
    peak=$(awk '/^Max level/ { a = $3 } /^Min level/ { b = -$3 } END { print (a > b ? a : b) }' <<<"$stats")
    rms=$(stat_of "$wav" "RMS lev dB")
    sox -m -v 1 "$wav" -v -1 "$out/dry.wav" "$out/wav/$stem.diff.wav" 2>/dev/null
    diff=$(stat_of "$out/wav/$stem.diff.wav" "RMS lev dB")
    rm -f "$out/wav/$stem.diff.wav"
    awk -v p="$peak" -v c="$ceiling" 'BEGIN { exit !(p <= c) }' || verdict="peak $peak over the ceiling"
    awk -v r="$rms" 'BEGIN { exit !(r != "-inf" && r > -50) }' || verdict="too quiet ($rms dBFS)"
    awk -v d="$diff" 'BEGIN { exit !(d != "-inf" && d > -40) }' || verdict="same as dry ($diff dBFS)"
  fi
  [[ $verdict == ok ]] || fails=$((fails + 1))
  printf '%-4s %-24s %8s %8s %9s %s\n' "$stem" "$name" "${peak:-?}" "${rms:-?}" "${diff:-?}" "$verdict"
done <"$out/patches/index.tsv"
echo "$fails of $(wc -l <"$out/patches/index.tsv") presets failed; renders in $out/wav"
[[ $fails -eq 0 ]]
