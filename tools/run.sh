#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the release preset and starts Moravox. Without
# arguments it opens the program window where a display exists; without a display it says
# so and renders the demo phrase with the initial patch to ./moravox-demo.wav instead. Any
# arguments go to the program as they are.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$here/tools/install-deps.sh"
cmake -S "$here" --preset release >/dev/null
cmake --build "$here/build/release" -j "$(nproc 2>/dev/null || echo 4)" --target moravox
if [ "$#" -eq 0 ]; then
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$here/build/release/src/moravox"
  fi
  echo "moravox: no display to open the window on; rendering the demo phrase instead"
  exec "$here/build/release/src/moravox" --render-demo moravox-demo.wav
fi
exec "$here/build/release/src/moravox" "$@"
