/*
 * Keeps one status line on standard error, redrawn in place while long work goes on. Update (work
 * with a known total) and Count (open-ended work) store the progress first and then, at most every
 * 100 ms, pass a text to Draw. Draw records its object in gDrawn, so ClearShown can take the line
 * away without knowing whose it is. Clear undoes this, and the destructor calls it. gDrawn has no
 * lock, so the lines must be used from one thread.
 */
#include "tools/uvo_device/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace uvotool {
namespace {

// Bytes in the unit that suits the total: "512.0 KB", "120.5 MB", "2.25 GB".
std::string Amount(std::uint64_t bytes, std::uint64_t scale) {
  char text[32];
  const double value = static_cast<double>(bytes) / static_cast<double>(scale);
  std::snprintf(text, sizeof text, scale >= (1ull << 30) ? "%.2f" : "%.1f", value);
  return text;
}

// The line on the screen now, if any.
ProgressLine* gDrawn = nullptr;

}  // namespace

ProgressLine::ProgressLine(std::string label, std::uint64_t total, Unit unit)
    : label_(std::move(label)), total_(total), unit_(unit), shown_(isatty(STDERR_FILENO) == 1) {}

ProgressLine::ProgressLine(std::string label, const std::function<std::uint64_t()>& total, Unit unit)
    : ProgressLine(std::move(label), 0, unit) {
  // Delegating to the other constructor has already set shown_, so the costly count is skipped
  // when nobody would see it.
  if (shown_) total_ = total();
}

ProgressLine::~ProgressLine() { Clear(); }

std::string ProgressLine::Text(const std::string& label, std::uint64_t done, std::uint64_t total, Unit unit,
                               double seconds) {
  // Totals may be estimates, so work beyond the total is shown as complete rather than as 1200 /
  // 1000.
  done = std::min(done, total);
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  if (unit != Unit::kBytes) {
    const char* what = unit == Unit::kEntries ? "entries" : "files";
    char text[160];
    std::snprintf(text, sizeof text, "%s: %llu / %llu %s, %.0f %s/s", label.c_str(),
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), what, rate, what);
    return text;
  }
  // The total picks the unit for both amounts, so it stays the same as the work advances: 512 KB
  // done of 300 MB reads "0.5 / 300.0 MB".
  const std::uint64_t scale = total >= (1ull << 30) ? (1ull << 30) : total >= (1ull << 20) ? (1ull << 20) : 1024;
  const char* name = scale == (1ull << 30) ? "GB" : scale == (1ull << 20) ? "MB" : "KB";
  // The rate picks its own unit, so slow work on a total in GB can still read "850.0 KB/s".
  const std::uint64_t rateScale = rate >= (1 << 20) ? (1 << 20) : 1024;
  return label + ": " + Amount(done, scale) + " / " + Amount(total, scale) + " " + name + ", " +
         Amount(static_cast<std::uint64_t>(rate), rateScale) + (rateScale == 1024 ? " KB/s" : " MB/s");
}

void ProgressLine::Update(std::uint64_t done) {
  // Stored even when nothing is drawn, since Add builds on it.
  done_ = done;
  if (!shown_ || total_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  // A line that was cleared is redrawn at once; only one still on the screen waits out the
  // interval.
  if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  Draw(Text(label_, done_, total_, unit_, std::chrono::duration<double>(now - start_).count()));
}

void ProgressLine::Restart(std::string label, std::uint64_t total, Unit unit) {
  label_ = std::move(label);
  total_ = total;
  unit_ = unit;
  done_ = items_ = 0;
  start_ = std::chrono::steady_clock::now();
  // The bare label shows the new stage at once, before its first Update or Count.
  if (shown_) Draw(label_);
}

void ProgressLine::Count(std::uint64_t items, std::uint64_t bytes) {
  items_ += items;
  done_ += bytes;
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  char text[160];
  std::snprintf(text, sizeof text, "%s, %llu items, %.1f MB", label_.c_str(), static_cast<unsigned long long>(items_),
                static_cast<double>(done_) / (1 << 20));
  Draw(text);
}

void ProgressLine::Draw(const std::string& text) {
  drawn_ = true;
  gDrawn = this;
  // The escape sequence erases what a longer earlier text left to the right.
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
}

void ProgressLine::ClearShown() {
  if (gDrawn) gDrawn->Clear();
}

void ProgressLine::Clear() {
  // drawn_ is set only by Draw, which runs only on a terminal, so no control characters reach a
  // pipe or log.
  if (!drawn_) return;
  drawn_ = false;
  gDrawn = nullptr;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

std::uint64_t TreeBytes(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::uint64_t bytes = 0;
  std::error_code ec;
  // A total need not be exact: what cannot be read is left out.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Separate from ec, which ends the loop: one unreadable file is skipped and the walk goes on.
    // Links are left out, so their targets are not counted through them.
    std::error_code entry;
    if (!it->is_symlink(entry) && it->is_regular_file(entry)) {
      const std::uintmax_t size = it->file_size(entry);
      if (!entry) bytes += size;
    }
  }
  return bytes;
}

}  // namespace uvotool
