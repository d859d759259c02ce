// mbox files (RFC 4155) with the mboxrd quoting. Each message is preceded by
// its From_ line, "From ADDRESS DATE" with the date as asctime writes it, and
// followed by an empty line; every line of the message that begins with "From "
// after any number of '>' gets one '>' more, which a reader takes off again,
// so any text comes back as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace uvotool {

// The entry of one message (its lines ending in LF): the From_ line, with
// MAILER-DAEMON for an unknown address and the start of 1970 for an unknown
// time, the quoted message, an empty line.
std::string MboxEntry(std::string_view address, const std::optional<ce::SystemTime>& when, std::string_view message);

}  // namespace uvotool
