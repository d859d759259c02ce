#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it only
# calls apt-get when something is missing. Says in one line what it installs;
# apt-get's own output goes to a log (SETUP_LOG, build/setup.log by default),
# whose end is shown when the installation fails.
set -euo pipefail
cd "$(dirname "$0")/.."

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
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: the ${#packages[@]} Debian packages the build needs are installed"
  exit 0
fi

log=${SETUP_LOG:-build/setup.log}
mkdir -p "$(dirname "$log")"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${#missing[@]} Debian packages (${missing[*]}); details in $log"
if ! { $sudo apt-get update && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  echo "setup: the installation failed; the end of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
