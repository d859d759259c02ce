#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (with AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for SECONDS (default
# 30) over a scratch copy of its corpus, so that they keep building and working.
# A finding leaves its reproducer in build-fuzz/findings/; once fixed, add it to
# tests/fuzz/corpus/NAME/, where the ordinary test run keeps trying it.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
tools/setup.sh
BUILD_DIR=build-fuzz BUILD_TARGETS=fuzzers tools/build.sh -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DUVO_FUZZ=ON -DUVO_SANITIZE=ON -DUVO_BENCHMARKS=OFF
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp
mkdir -p build-fuzz/findings
for target in zip_reader profile resources registry_file; do
  scratch=build-fuzz/corpus/$target
  rm -rf "$scratch"
  mkdir -p "$scratch"
  echo "fuzz: $target for ${seconds}s"
  build-fuzz/tests/fuzz/${target}_fuzzer -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target-" "$scratch" "tests/fuzz/corpus/$target"
done
