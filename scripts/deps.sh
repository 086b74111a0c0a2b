#!/usr/bin/env bash
# Installs what building, running and testing Vekora needs on Debian 12.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

APT_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format git ca-certificates
  # the fuzz targets: clang with its libFuzzer runtime
  clang libclang-rt-14-dev
  # test libraries
  libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libboost1.81-dev libboost-url1.81-dev libssl-dev openssl libcurl4-openssl-dev
  libsodium-dev libbrotli-dev brotli libicu-dev nlohmann-json3-dev libpoppler-cpp-dev
  # the session key in the desktop's keyring (the Secret Service), and a keyring for its tests
  libsecret-1-dev gnome-keyring
  # desktop layer
  libx11-dev libxtst-dev libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libxkbcommon-dev libpulse-dev
  # test desktop: X server, window manager, session bus, sound server, tools
  xvfb x11-utils x11-xserver-utils xdotool openbox xcompmgr imagemagick dbus python3
  dbus-x11 libglib2.0-bin trayer pulseaudio pulseaudio-utils espeak-ng sox
  fonts-noto-cjk fonts-noto-color-emoji ghostscript qpdf minisign
  # the browser stand-in of the sign-in tests
  curl
  # the settings page driven through the accessibility tree
  python3-pyatspi at-spi2-core libatk-adaptor
  # browser tests
  chromium
  # programs the typing tests type into: Qt 5, a terminal, a second browser
  python3-pyqt5 xterm firefox-esr
)

missing=()
# Node.js comes with the base image (a newer build than Debian's); only a machine without it takes Debian's.
command -v npm >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's build (Vite, Tailwind CSS 4) needs Node.js 20.19 or newer.
node_version=$(node -p 'process.versions.node' 2>/dev/null || echo 0)
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null; then
  echo "The page's build needs Node.js 20.19 or newer; this machine has ${node_version}." >&2
  exit 1
fi
