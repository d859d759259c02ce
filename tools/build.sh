#!/usr/bin/env bash
# Configures and builds the project. BUILD_DIR and CMake options may be given:
#   tools/build.sh                      -> build/
#   BUILD_DIR=build-asan tools/build.sh -DUVO_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
