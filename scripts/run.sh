#!/usr/bin/env bash
# Sets up, builds and opens the Tavimo window.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup-deps.sh"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$here/build/release" --target tavimo
exec "$here/build/release/app/tavimo" "$@"
