#!/usr/bin/env bash
# Sets up a fresh machine, builds the project and runs it on the built-in sample
# device (created in sample-device/ when it does not exist yet).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
device=${1:-sample-device}
[ -f "$device/device.ini" ] || build/tools/uvo-device create "$device"
build/tools/uvo-device status "$device"
