#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
if [ ! -x "$build/bin/vesk" ]; then
  echo "The desktop program is not built yet: build/bin/ holds only its libraries and data." >&2
  exit 1
fi
exec "$build/bin/vesk" "$@"
