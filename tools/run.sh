#!/usr/bin/env bash
# Installs what is missing, builds, and starts the app.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/deps.sh"
"$root/tools/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release \
    -DLUMENVINE_BUILD_TESTS=OFF -DLUMENVINE_BUILD_BENCH=OFF
app="$root/build/release/bin/lumenvine"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Built $app, but there is no display (DISPLAY and WAYLAND_DISPLAY are unset), so it was not started."
    echo "To run it under a virtual X server: xvfb-run -a -s '-screen 0 1280x800x24' $app"
    exit 1
fi
exec "$app"
