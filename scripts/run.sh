#!/usr/bin/env bash
# Installs what is missing, builds the standalone application and its factory content, installs
# the content into the installed-content folder (asking for sudo when that folder is not
# writable) and starts the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AURALITH_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh" --build-only
bash "$root/scripts/build.sh" Auralith_Standalone factory_content

# The folder the build was configured to install into (and the application reads from).
content="$(sed -n 's/^AURALITH_INSTALL_CONTENT_TO:INTERNAL=//p' "$build/CMakeCache.txt")"
[ -n "$content" ] || { echo "run.sh: the build names no installed-content folder" >&2; exit 1; }
existing="$content"
while [ ! -e "$existing" ]; do existing="$(dirname "$existing")"; done
sudo=()
if [ "$(id -u)" -ne 0 ] && [ ! -w "$existing" ]; then sudo=(sudo); fi
"${sudo[@]}" cmake --install "$build" --component factory_content >/dev/null
echo "Factory content installed in $content"

exec "$build/Auralith_artefacts/Release/Standalone/Auralith 2" "$@"
