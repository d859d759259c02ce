// The progress of a long export on the terminal: one line on standard error,
// rewritten in place at most ten times a second, "export: mail, 1200 items,
// 35.2 MB". Nothing at all when standard error is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace uvotool {

class ProgressLine {
 public:
  ProgressLine();
  ~ProgressLine();  // clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // What is being done now ("checking the backup", "contacts").
  void Stage(std::string stage);
  // Counts items and bytes done.
  void Add(std::uint64_t items, std::uint64_t bytes);
  // Shows how far a stage with a known end is ("checking the backup, 120 of 3000").
  void Part(std::uint64_t done, std::uint64_t total);

 private:
  void Show(bool now);

  bool terminal_;
  std::string stage_;
  std::uint64_t items_ = 0, bytes_ = 0, done_ = 0, total_ = 0;
  std::size_t shown_ = 0;  // characters of the line on the screen
  std::chrono::steady_clock::time_point last_;
};

}  // namespace uvotool
