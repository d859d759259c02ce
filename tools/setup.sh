#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it only
# calls apt-get when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libminizip-dev libdeflate-dev libisal-dev libsqlite3-dev sqlite3
  libical-dev libgmime-3.0-dev python3-vobject
  libfreetype-dev libfontconfig-dev fonts-dejavu-core libpng-dev libsdl2-dev
  binutils-mingw-w64-x86-64
  libgtest-dev libgmock-dev libbenchmark-dev
  zip unzip xvfb xauth
  clang libclang-rt-dev
  python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
