#!/usr/bin/env bash
# Builds the tests whose code runs on several threads (message queues, windows
# across threads, device threads, the zip reader's read-ahead, archives
# compressed on several threads) with ThreadSanitizer and runs their cases; any
# data race fails the run. Only these binaries are built, to keep CI short.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-tsan}
BUILD_DIR=$build_dir BUILD_TYPE=Debug BUILD_TARGETS="ce_ui_test ce_kernel_test uvo_archive_test" \
  tools/build.sh -DUVO_THREAD_SANITIZER=ON -DUVO_BENCHMARKS=OFF
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$build_dir/platform/ui/ce_ui_test" --gtest_filter='MessageQueueTest.*:WindowTest.*'
"$build_dir/platform/kernel/ce_kernel_test" --gtest_filter='Threads.*'
"$build_dir/archive/uvo_archive_test" --gtest_filter='ZipReader.ReadingAhead*:ArchiveCheck.*:ArchiveExtraction.*:FolderArchiver.ArchivesOnSeveralThreads*:FolderArchiver.AWriteFailing*:FolderArchiver.AStopRequest*'
