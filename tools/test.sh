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
ctest --preset release || status=1
ctest --preset asan || status=1
exit "$status"
