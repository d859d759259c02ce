#!/usr/bin/env bash
# Builds the tests whose code runs on several threads (message queues, windows
# across threads, device threads) with ThreadSanitizer and runs their cases;
# any data race fails the run. Only these binaries are built, to keep CI short.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-tsan}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  ccache_cmd="env;CCACHE_BASEDIR=$PWD;ccache"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$ccache_cmd" -DCMAKE_CXX_COMPILER_LAUNCHER="$ccache_cmd")
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUVO_THREAD_SANITIZER=ON -DUVO_BENCHMARKS=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target ce_ui_test ce_kernel_test
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$build_dir/platform/ui/ce_ui_test" --gtest_filter='MessageQueueTest.*:WindowTest.*'
"$build_dir/platform/kernel/ce_kernel_test" --gtest_filter='Threads.*'
