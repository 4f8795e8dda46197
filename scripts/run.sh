#!/usr/bin/env bash
# Installs what is missing, builds the standalone application and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AURALITH_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh" --build-only
bash "$root/scripts/build.sh" Auralith_Standalone

exec "$build/Auralith_artefacts/Release/Standalone/Auralith 2" "$@"
