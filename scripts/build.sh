#!/usr/bin/env bash
# Builds the page (ui/dist) and then the program and its tests in build/, which embed it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build-page.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
