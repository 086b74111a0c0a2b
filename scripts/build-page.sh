#!/usr/bin/env bash
# Installs the page's npm packages as the lock file has them and builds ui/dist.
set -euo pipefail
cd "$(dirname "$0")/../ui"
# Reinstall only when the lock file changed since the last install.
stamp=node_modules/.vekora-lock.sha256
if ! sha256sum --status -c "$stamp" 2>/dev/null; then
  npm ci --no-audit --no-fund
  sha256sum package-lock.json >"$stamp"
fi
npm run build
