#!/usr/bin/env bash
# Sets up a Debian 12 machine, then builds and runs every test: the page's browser tests,
# the release build and the sanitizer build (ASan + UBSan).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash tools/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 4)

if [ -f web/package.json ] && grep -q '"test"' web/package.json; then
  (cd web && npm test)
fi

status=0
for preset in release asan; do
  cmake --preset "$preset" >/dev/null
done
# The two builds run side by side, so that their longest files compile at the same time.
cmake --build --preset release -j "$jobs" &
release_build=$!
asan_built=0
cmake --build --preset asan -j "$jobs" || asan_built=1
release_built=0
wait "$release_build" || release_built=1
if [ "$release_built" -ne 0 ] || [ "$asan_built" -ne 0 ]; then
  echo "build failed (release: $release_built, asan: $asan_built)" >&2
  exit 1
fi
failed=()
for preset in release asan; do
  ctest --preset "$preset" || { status=1; failed+=("$preset"); }
done
# CI keeps only the end of what this prints: name the failures of both trees last, with
# their output from a second run (which also tells a failure that comes back from one that
# does not).
for preset in "${failed[@]}"; do
  echo "tests that failed in the $preset tree:"
  cat "build/$preset/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true
  ctest --preset "$preset" --rerun-failed > "build/$preset/rerun.log" 2>&1 || true
  grep -E -A4 'Failure$|FAILED|Passed|\*\*\*' "build/$preset/rerun.log" | tail -n 80 || true
done
exit "$status"
