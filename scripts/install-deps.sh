#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and quiet when
# everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev liblzo2-dev libpugixml-dev liblua5.1-0-dev libbox2d-dev
  libfreetype-dev fonts-dejavu-core libtheora-dev libvorbis-dev libogg-dev libyuv-dev libjpeg-dev pkg-config
  libsdl2-dev libegl1 libegl-mesa0 libgl1-mesa-dri
  libgtk-3-dev xvfb xauth
  clang libclang-rt-14-dev clang-format lld
  locales
  libboost-dev libphysfs-dev libsndfile1-dev libpng-dev
  librsvg2-bin abcmidi fluidsynth fluid-soundfont-gm espeak-ng
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
