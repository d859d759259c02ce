#include "transfer/mail_mapping.h"

#include <span>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/streams.h"
#include "profile/profile_reader.h"
#include "profile/profile_text.h"

namespace uvo {
namespace {

// Whether "[name]" reads back as a header of that name: no character that
// ends or drops out of a line, no ']' inside, within a profile line.
bool IsWritableSection(std::string_view name) {
  return name.find_first_of(std::string_view("]\n\r\0\f\x1a", 6)) == name.npos &&
         name.size() + 2 <= kProfileLineLimit;
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(ce::FoldCase(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

std::string MappingSectionName(std::u16string_view databaseName) {
  std::string narrow(databaseName.size() + 1, '\0');
  WideToNarrow(databaseName, narrow);
  narrow.resize(narrow.find('\0'));
  return narrow;
}

void MailMapping::Set(std::string_view section, std::int32_t position, std::uint32_t identifier) {
  if (position < 1) return;
  auto [at, added] = byName_.try_emplace(std::string(section), sections_.size());
  if (added) {
    byFoldedName_.try_emplace(Folded(section), sections_.size());
    sections_.push_back({std::string(section), {}, {}, {}});
  }
  Section& s = sections_[at->second];
  const auto index = static_cast<std::size_t>(position - 1);
  if (index >= s.values.size()) {
    s.values.resize(index + 1);
    s.set.resize(index + 1);
  }
  s.values[index] = identifier;
  if (!s.set[index]) s.keys.push_back(position);
  s.set[index] = true;
}

std::optional<std::uint32_t> MailMapping::Find(std::string_view section, std::int32_t position) const {
  const auto at = byFoldedName_.find(Folded(section));
  if (at == byFoldedName_.end()) return std::nullopt;
  const Section& s = sections_[at->second];
  const auto index = static_cast<std::size_t>(position - 1);
  if (position < 1 || index >= s.values.size() || !s.set[index]) return std::nullopt;
  return s.values[index];
}

void MailMapping::Clear() {
  sections_.clear();
  byName_.clear();
  byFoldedName_.clear();
}

bool MailMapping::EachPiece(const std::function<bool(std::string_view)>& take) const {
  // Pieces of about this size keep the text of a large mapping out of memory.
  constexpr std::size_t kPiece = 64 * 1024;
  std::string text;
  for (const Section& s : sections_) {
    if (!IsWritableSection(s.name)) continue;
    text.append(1, '[').append(s.name).append("]\n");
    // Each new key went in directly under the header, so the last one set comes first.
    for (auto key = s.keys.rbegin(); key != s.keys.rend(); ++key) {
      text.append(std::to_string(*key))
          .append(1, '=')
          .append(std::to_string(static_cast<std::int32_t>(s.values[static_cast<std::size_t>(*key - 1)])))
          .append(1, '\n');
      if (text.size() < kPiece) continue;
      if (!take(text)) return false;
      text.clear();
    }
  }
  return text.empty() || take(text);
}

std::string MailMapping::FileText() const {
  std::string text;
  EachPiece([&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

bool MailMapping::WriteFile(std::u16string_view path) const {
  // Opened at the first piece: without entries no file is made.
  std::optional<ce::ScopedStream> file;
  const bool written = EachPiece([&](std::string_view piece) {
    if (!file) file.emplace(ce::OpenStream(path, "wb"));
    return *file && ce::WriteStream(file->get(), std::as_bytes(std::span(piece))) == piece.size();
  });
  return written && (!file || file->Close());
}

}  // namespace uvo
