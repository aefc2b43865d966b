#!/usr/bin/env bash
# Installs only what is missing: the Debian packages in tools/apt-packages.txt,
# Node.js when there is none, and the page's npm packages from the lock file.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    installed "$pkg" || missing+=("$pkg")
done < "$root/tools/apt-packages.txt"
command -v node >/dev/null || missing+=(nodejs npm)

if ((${#missing[@]})); then
    echo "Installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
if [ -f "$root/ui/package-lock.json" ]; then
    stamp="$root/ui/node_modules/.lumenvine-lock"
    if ! cmp -s "$root/ui/package-lock.json" "$stamp" 2>/dev/null; then
        echo "Installing npm packages"
        (cd "$root/ui" && npm ci --no-audit --no-fund --loglevel=error)
        cp "$root/ui/package-lock.json" "$stamp"
    fi
fi
