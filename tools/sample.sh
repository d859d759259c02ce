#!/usr/bin/env bash
# Sets up a fresh machine, builds the project and runs it on the built-in sample
# device (created in sample-device/ when it does not exist yet), with the
# program just built installed as \Program Files\UVO BackUp\UVOBackup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
device=${1:-sample-device}
if [ -f "$device/device.ini" ]; then
  install -m 755 build/tools/UVOBackup "$device/fs/Program Files/UVO BackUp/UVOBackup.exe"
else
  build/tools/uvo-device create "$device" --program build/tools/UVOBackup
fi
build/tools/uvo-device status "$device"
