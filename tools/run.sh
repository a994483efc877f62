#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the release preset and starts Moravox. Without
# arguments it renders the demo phrase with the initial patch to ./moravox-demo.wav, since
# this build has no window or live output yet; any arguments go to the program as they are.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$here/tools/install-deps.sh"
cmake -S "$here" --preset release >/dev/null
cmake --build "$here/build/release" -j "$(nproc 2>/dev/null || echo 4)" --target moravox
if [ "$#" -eq 0 ]; then
  echo "moravox: no window or sound output in this build; rendering the demo phrase instead"
  exec "$here/build/release/src/moravox" --render-demo moravox-demo.wav
fi
exec "$here/build/release/src/moravox" "$@"
