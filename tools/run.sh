#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the release preset and starts Moravox.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 4)" --target moravox
exec build/release/src/moravox "$@"
