// Bringing the names of the mail store's files in line with the records' new
// identifiers after an import. Message files directly in \Windows\Messaging
// carry an identifier in their first eight characters, rotated by two
// (0x1234ABCD is cd1234ab, anything may follow); attachment files in
// \Windows\Messaging\Attachments are named by two identifiers, as in
// 1234abcd-11223344.att. Every identifier with a pair in IdentifierMap is
// replaced by the new one, written as eight lower-case hex digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace uvo {

inline constexpr std::u16string_view kMessagingFolder = u"\\Windows\\Messaging\\";
inline constexpr std::u16string_view kAttachmentsFolder = u"\\Windows\\Messaging\\Attachments\\";

// Renames the files of both folders by the pairs that LookUpNewIdentifier
// finds. Each file is renamed at most once, by what its name was before the
// pass (the listing is taken before any rename), so chains and swaps of names
// come out right. Names that are not of the two forms keep their names, as do
// files whose identifiers have no pair and files whose new name another file
// keeps. Nothing is reported.
void RenameMessageFiles();

// The identifier spelled by the first eight characters of digits as hexadecimal
// digits in either case; nothing when they are not eight hex digits.
std::optional<std::uint32_t> ParseHex8(std::u16string_view digits);

// The identifier a message file's name carries (its first eight characters,
// rotated by two), or nothing for a name not of that form.
std::optional<std::uint32_t> MessageFileIdentifier(std::u16string_view name);

// The two identifiers an attachment file's name carries, the message's then
// the attachment's (1234abcd-11223344.att, letter case aside), or nothing for
// a name not of that form.
struct AttachmentFileIdentifiers {
  std::uint32_t message = 0;
  std::uint32_t attachment = 0;
};
std::optional<AttachmentFileIdentifiers> AttachmentFileIdentifiersOf(std::u16string_view name);

// The new name of a message file or an attachment file, or nothing when the
// name keeps its name (not of the form, or no identifier in it paired).
std::optional<std::u16string> NewMessageFileName(std::u16string_view name);
std::optional<std::u16string> NewAttachmentFileName(std::u16string_view name);

}  // namespace uvo
