#!/usr/bin/env bash
# Configures and builds the project. BUILD_DIR, BUILD_TYPE, BUILD_TARGETS (all
# targets when unset) and CMake options may be given:
#   tools/build.sh                      -> build/
#   BUILD_DIR=build-asan tools/build.sh -DUVO_SANITIZE=ON
# ccache is used when the machine has it; paths below the checkout and the
# build folder are left out of the hash, so several checkouts share one cache.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  ccache_cmd="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;ccache"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$ccache_cmd" -DCMAKE_CXX_COMPILER_LAUNCHER="$ccache_cmd")
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "${launcher[@]}" "$@" >/dev/null
targets=()
for target in ${BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
