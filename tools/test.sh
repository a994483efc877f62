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
  cmake --build --preset "$preset" -j "$jobs"
done
ctest --preset release || status=1
ctest --preset asan || status=1
exit "$status"
