// The progress line of uvo-device's long commands: one line on the terminal,
// rewritten in place as the work goes on, "verify: 1200 / 5000 entries, 850 entries/s"
// or "copy: 120.5 / 300.0 MB, 45.2 MB/s"; for work whose end is not known
// beforehand, a count: "export: mail, 1200 items, 35.2 MB". It is shown only when standard error
// is a terminal, so that scripts and pipes see exactly what they saw before,
// and it is cleared when the work ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace uvotool {

class ProgressLine {
 public:
  enum class Unit { kBytes, kEntries, kFiles };

  // Nothing is shown while standard error is no terminal, or while total is 0.
  ProgressLine(std::string label, std::uint64_t total, Unit unit);
  // The total is worked out only when the line is shown, as counting it costs.
  ProgressLine(std::string label, const std::function<std::uint64_t()>& total, Unit unit);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The work done so far; the line is redrawn at most ten times a second.
  void Update(std::uint64_t done);
  void Add(std::uint64_t amount) { Update(done_ + amount); }
  void SetTotal(std::uint64_t total) { total_ = total; }
  // A new stage of the work: the line starts again, with a total of 0 as a count.
  void Restart(std::string label, std::uint64_t total, Unit unit);
  // Items done and their bytes, for a count.
  void Count(std::uint64_t items, std::uint64_t bytes);
  // Takes the line off the screen before something else is printed; the next
  // update draws it again.
  void Clear();
  // Clears the line on the screen now, whichever it is: for code that reports
  // a failure deep inside the work.
  static void ClearShown();

  // The text of the line, without drawing it.
  static std::string Text(const std::string& label, std::uint64_t done, std::uint64_t total, Unit unit,
                          double seconds);

 private:
  void Draw(const std::string& text);

  std::string label_;
  std::uint64_t total_;
  Unit unit_;
  bool shown_;  // on a terminal
  bool drawn_ = false;
  std::uint64_t done_ = 0;
  std::uint64_t items_ = 0;  // of a count
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn_{};
};

// The bytes of the regular files below folder (0 when it is missing): a
// progress total for work that reads or copies a tree.
std::uint64_t TreeBytes(const std::filesystem::path& folder);

}  // namespace uvotool
