/*
 * Keeps a single status line on standard error up to date. Stage, Add and Part change the counters
 * and call Show, which formats the line and limits how often it is drawn.
 */
#include "tools/uvo_device/export/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace uvotool {

ProgressLine::ProgressLine() : terminal_(isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
  // Prints as many spaces as the widest line shown had characters, then returns the cursor to the
  // start.
  if (terminal_ && shown_ > 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
}

void ProgressLine::Stage(std::string stage) {
  stage_ = std::move(stage);
  // Only the known-end counts restart; items and bytes add up across stages.
  done_ = total_ = 0;
  Show(true);
}

void ProgressLine::Add(std::uint64_t items, std::uint64_t bytes) {
  items_ += items;
  bytes_ += bytes;
  Show(false);
}

void ProgressLine::Part(std::uint64_t done, std::uint64_t total) {
  done_ = done;
  total_ = total;
  // The final step is forced, or the time limit could leave the line at "2990 of 3000".
  Show(done == total);
}

void ProgressLine::Show(bool now) {
  if (!terminal_) return;
  const auto at = std::chrono::steady_clock::now();
  if (!now && at - last_ < std::chrono::milliseconds(100)) return;
  last_ = at;
  char line[160];
  int length = total_ > 0 ? std::snprintf(line, sizeof line, "export: %s, %llu of %llu", stage_.c_str(),
                                          static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total_))
                          : std::snprintf(line, sizeof line, "export: %s, %llu items, %.1f MB", stage_.c_str(),
                                          static_cast<unsigned long long>(items_), static_cast<double>(bytes_) / 1e6);
  if (length < 0) return;
  const std::size_t width = static_cast<std::size_t>(length);
  // Spaces cover the rest of a longer earlier line: 30 characters after 40 are followed by 10
  // spaces.
  std::fprintf(stderr, "\r%s%*s", line, width < shown_ ? static_cast<int>(shown_ - width) : 0, "");
  shown_ = std::max(shown_, width);
  std::fflush(stderr);
}

}  // namespace uvotool
