// A message of the device's mail store as an RFC 5322 message, built with
// GMime. From, To, Cc, Subject and Date come from the message's record (sender,
// recipients, copies, subject, delivery time); what the record lacks comes from
// the headers at the top of its message file. The text after those headers is
// the body, text/plain in UTF-8 (a file that is not UTF-8 is read as Windows
// text); each attachment is a MIME part of its own, in base64. Words outside
// ASCII in headers are RFC 2047 encoded words. Lines end in LF, as in an mbox.
//
// Date carries the delivery time with the zone -0000: the device keeps local
// times and does not know their offset from UTC.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/uvo_device/export/record_values.h"

namespace uvotool {

struct MessageAttachment {
  std::string name;            // as its record names it (UTF-8)
  std::filesystem::path file;  // its content
};

struct BuiltMessage {
  std::string text;
  std::string envelopeSender;  // the sender's address, for the mbox's From_ line; empty when unknown
};

// id: the message's identifier, which names its MIME boundary, so that the
// same message always gives the same bytes. storedFile: the message file's
// content, or nothing when the message has none. False with a reason when an
// attachment cannot be read.
bool BuildMailMessage(std::uint32_t id, RecordProps record, std::optional<std::string_view> storedFile,
                      std::span<const MessageAttachment> attachments, BuiltMessage* message, std::string* error);

// The headers and body of a stored message file: the header lines at its top
// (name, colon, value; continuation lines unfolded) up to the first empty line,
// and what follows. A file that does not begin with a header line is all body.
struct StoredMessage {
  std::vector<std::pair<std::string, std::string>> headers;
  std::string_view body;
};
StoredMessage SplitStoredMessage(std::string_view file);

}  // namespace uvotool
