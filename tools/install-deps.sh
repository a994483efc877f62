#!/usr/bin/env bash
# Puts every Debian package Moravox builds, runs and tests with on a Debian 12 machine,
# then the page's npm packages. Safe to run again: apt and npm skip what is already there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi

packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  libasound2-dev alsa-utils
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libbrotli-dev
  zlib1g-dev libzip-dev libssl-dev openssl libvorbis-dev libcurl4-openssl-dev
  libportal-gtk3-dev libdbus-1-dev
  sox xvfb xauth dbus dbus-x11 webkit2gtk-driver file unicode-data
  python3 python3-numpy python3-scipy python3-fonttools python3-brotli
  python3-pil
  chromium
  timgm6mb-soundfont fluid-soundfont-gm musescore-general-soundfont-small fluidsynth vorbis-tools valgrind
  python3-mido midicsv timidity xdotool
  zip
  librsvg2-bin fonts-noto-cjk
  stress-ng
  fonts-symbola
  locales-all
)
# Node.js may come from another Debian source whose nodejs already carries npm;
# only ask for Debian's when the commands are missing.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "moravox setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f "$here/web/package.json" ]; then
  # npm writes node_modules/.package-lock.json when an install completes: a folder without
  # it (an install cut short, or emptied) is installed again.
  stamp="$here/web/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$here/web/package-lock.json" -nt "$stamp" ]; then
    (cd "$here/web" && npm ci --no-audit --no-fund)
  fi
fi
