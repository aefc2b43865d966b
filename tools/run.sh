#!/usr/bin/env bash
# Installs what is missing, builds, and starts the app. Without a display it starts the same
# backend behind the local web bridge instead, on the app's own data and with the page the app
# embeds, and prints the address to open in a browser; options such as --port PORT go to it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/deps.sh"
"$root/tools/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release \
    -DLUMENVINE_BUILD_TESTS=OFF -DLUMENVINE_BUILD_BENCH=OFF -DLUMENVINE_BUILD_DEVSERVER=ON
bin="$root/build/release/bin"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): serving the app on 127.0.0.1 instead." >&2
    echo "Open the address below in a browser on this machine (from elsewhere: ssh -L PORT:127.0.0.1:PORT" >&2
    echo "with the same PORT, fixed by --port). It holds the access token: keep it to yourself. Ctrl+C stops." >&2
    exec "$bin/lumenvine-devserver" --app-data-dir --embedded-page "$@"
fi
exec "$bin/lumenvine"
