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
  auto [at, added] = byName_.try_emplace(std::string(section), sections_.size());
  if (added) {
    byFoldedName_.try_emplace(Folded(section), sections_.size());
    sections_.push_back({std::string(section), {}, {}});
  }
  Section& s = sections_[at->second];
  if (s.values.insert_or_assign(position, identifier).second) s.keys.push_back(position);
}

std::optional<std::uint32_t> MailMapping::Find(std::string_view section, std::int32_t position) const {
  const auto at = byFoldedName_.find(Folded(section));
  if (at == byFoldedName_.end()) return std::nullopt;
  const Section& s = sections_[at->second];
  const auto value = s.values.find(position);
  if (value == s.values.end()) return std::nullopt;
  return value->second;
}

void MailMapping::Clear() {
  sections_.clear();
  byName_.clear();
  byFoldedName_.clear();
}

std::string MailMapping::FileText() const {
  std::string text;
  for (const Section& s : sections_) {
    if (!IsWritableSection(s.name)) continue;
    text.append(1, '[').append(s.name).append("]\n");
    // Each new key went in directly under the header, so the last one set comes first.
    for (auto key = s.keys.rbegin(); key != s.keys.rend(); ++key) {
      text.append(std::to_string(*key))
          .append(1, '=')
          .append(std::to_string(static_cast<std::int32_t>(s.values.at(*key))))
          .append(1, '\n');
    }
  }
  return text;
}

bool MailMapping::WriteFile(std::u16string_view path) const {
  const std::string text = FileText();
  if (text.empty()) return true;
  ce::ScopedStream file(ce::OpenStream(path, "wb"));
  if (!file) return false;
  const bool written = ce::WriteStream(file.get(), std::as_bytes(std::span(text))) == text.size();
  return file.Close() && written;
}

}  // namespace uvo
