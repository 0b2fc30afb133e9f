#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Orvane needs.
# Idempotent and non-interactive; needs root (or sudo).
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config git
  # scripting
  libluajit-5.1-dev luajit libtolua++5.1-dev
  # graphics
  libglew-dev glslang-dev libgl-dev libx11-dev libxrandr-dev libcairo2-dev
  libfreetype-dev libfontconfig-dev fonts-liberation
  # physics and navigation
  libbullet-dev libbullet-extras-dev librecast-dev
  # sound
  libopenal-dev libvorbis-dev libogg-dev
  # the sound tests make their Ogg Vorbis files with oggenc
  vorbis-tools
  # files, network, services
  zlib1g-dev libminizip-dev libenet-dev libssl-dev libcurl4-openssl-dev uuid-dev
  nlohmann-json3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the script-level analytics case checks signatures with the openssl tool
  openssl
  # fuzzing (scripts/fuzz)
  clang libclang-rt-14-dev zip unzip
  # headless display
  xvfb xauth libgl1-mesa-dri mesa-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
