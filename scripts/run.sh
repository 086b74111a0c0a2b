#!/usr/bin/env bash
# Installs what is missing, builds Vekora and starts it on the current desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
exec ./build/src/app/vekora "$@"
