#include "transfer/message_rename.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "transfer/identifier_table.h"

namespace uvo {
namespace {

std::u16string Hex8(std::uint32_t value) {
  constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string text(8, u'0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

std::optional<std::uint32_t> NewIdentifierOf(std::optional<std::uint32_t> oldId) {
  ce::CEOID newId = 0;
  if (oldId && LookUpNewIdentifier(*oldId, &newId)) return newId;
  return std::nullopt;
}

struct Rename {
  std::u16string from;
  std::u16string to;
  std::u16string through;  // a free name to pass through when to is being vacated
};

// A name of the folder that neither the listing nor another rename uses.
std::u16string FreeName(std::u16string_view folder, const std::unordered_set<std::u16string>& taken, int* next) {
  for (;;) {
    std::u16string name = u"uvo_rename_" + ce::FromUtf8(std::to_string((*next)++)) + u".tmp";
    if (!taken.contains(ce::FoldCase(name)) &&
        ce::GetFileAttributes(std::u16string(folder) + name) == ce::INVALID_FILE_ATTRIBUTES) {
      return name;
    }
  }
}

// Renames the folder's files by newName, from a listing taken first. A file
// whose new name another file of the listing is leaving goes through a free
// name, so that chains (a to b, b to c) and swaps work; a rename whose new
// name stays taken puts the file back under its old name.
template <class NewName>
void RenameFolderFiles(std::u16string_view folder, NewName newName) {
  std::vector<std::u16string> names;
  for (const ce::FindData& data : ce::ListFolder(folder)) {
    if ((data.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(data.name);
  }

  std::vector<Rename> renames;
  std::unordered_set<std::u16string> taken;
  std::unordered_set<std::u16string> vacated;
  for (const std::u16string& name : names) {
    taken.insert(ce::FoldCase(name));
    std::optional<std::u16string> to = newName(name);
    if (to && ce::FoldCase(*to) != ce::FoldCase(name)) {
      vacated.insert(ce::FoldCase(name));
      renames.push_back({name, std::move(*to), {}});
    }
  }
  const std::u16string path(folder);
  int next = 0;
  // Renames into names nobody leaves first; the others move aside.
  for (Rename& r : renames) {
    if (!vacated.contains(ce::FoldCase(r.to))) {
      ce::MoveFile(path + r.from, path + r.to);
      continue;
    }
    r.through = FreeName(folder, taken, &next);
    taken.insert(ce::FoldCase(r.through));
    if (!ce::MoveFile(path + r.from, path + r.through)) r.through.clear();
  }
  for (const Rename& r : renames) {
    if (r.through.empty()) continue;
    if (!ce::MoveFile(path + r.through, path + r.to)) ce::MoveFile(path + r.through, path + r.from);
  }
}

}  // namespace

std::optional<std::uint32_t> ParseHex8(std::u16string_view digits) {
  if (digits.size() < 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char16_t c : digits.substr(0, 8)) {
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<std::uint32_t> MessageFileIdentifier(std::u16string_view name) {
  if (name.size() < 8) return std::nullopt;
  // Characters 3 to 8, then 1 and 2, spell the identifier.
  return ParseHex8(std::u16string(name.substr(2, 6)) + std::u16string(name.substr(0, 2)));
}

std::optional<AttachmentFileIdentifiers> AttachmentFileIdentifiersOf(std::u16string_view name) {
  if (name.size() != 21 || name[8] != u'-' || ce::CompareNoCase(name.substr(17), u".att") != 0) return std::nullopt;
  const std::optional<std::uint32_t> message = ParseHex8(name.substr(0, 8));
  const std::optional<std::uint32_t> attachment = ParseHex8(name.substr(9, 8));
  if (!message || !attachment) return std::nullopt;
  return AttachmentFileIdentifiers{*message, *attachment};
}

std::optional<std::u16string> NewMessageFileName(std::u16string_view name) {
  const std::optional<std::uint32_t> newId = NewIdentifierOf(MessageFileIdentifier(name));
  if (!newId) return std::nullopt;
  const std::u16string hex = Hex8(*newId);
  return hex.substr(6, 2) + hex.substr(0, 6) + std::u16string(name.substr(8));
}

std::optional<std::u16string> NewAttachmentFileName(std::u16string_view name) {
  const std::optional<AttachmentFileIdentifiers> ids = AttachmentFileIdentifiersOf(name);
  if (!ids) return std::nullopt;
  const std::optional<std::uint32_t> newFirst = NewIdentifierOf(ids->message);
  const std::optional<std::uint32_t> newSecond = NewIdentifierOf(ids->attachment);
  if (!newFirst && !newSecond) return std::nullopt;
  return (newFirst ? Hex8(*newFirst) : std::u16string(name.substr(0, 8))) + u"-" +
         (newSecond ? Hex8(*newSecond) : std::u16string(name.substr(9, 8))) + u".att";
}

void RenameMessageFiles() {
  RenameFolderFiles(kMessagingFolder, NewMessageFileName);
  RenameFolderFiles(kAttachmentsFolder, NewAttachmentFileName);
}

}  // namespace uvo
