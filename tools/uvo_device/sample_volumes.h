// The sample device's object-store volumes and registry: \pim.vol (contacts,
// appointments, tasks: sort orders and hundreds of records), the mail store
// \cemail.vol whose folder, message and attachment records refer to each other
// by identifier (the message and attachment files under \Windows\Messaging are
// named after the same identifiers), the system volumes, and registry keys in
// every root. The content is deterministic.
#pragma once

#include <cstdint>
#include <string>

#include "tools/uvo_device/device_records.h"

namespace uvotool {

// Identifiers of the sample mail store's messages and attachments that name
// the sample device's files under \Windows\Messaging.
inline constexpr std::uint32_t kSampleMessageIds[] = {0x0101A4F2, 0x0101A51C, 0x0102003D, 0x8A3C0015, 0xC0DE7701};
struct SampleAttachment {
  std::uint32_t message;
  std::uint32_t attachment;
};
inline constexpr SampleAttachment kSampleAttachments[] = {
    {0x0101A4F2, 0x0101A4F3}, {0x0102003D, 0x01020040}, {0x0102003D, 0x01020041}, {0x8A3C0015, 0x8A3C0016}};

// Family names of the sample's contacts and senders.
inline constexpr const char* kSampleLastNames[] = {"Berg", "Müller", "Rossi", "Smith", "Chen", "Haddad", "Dubois", "Larsen", "Sato",
                                 "Ivanova", "Brown", "García", "Bianchi", "Martin", "Nasser", "Novak"};

// The records a filled sample device adds to the sample's own: contacts and
// appointments in \pim.vol, and messages in \cemail.vol under FillMessageId(i),
// every third with an attachment under FillAttachmentId(i), named like the
// sample's message and attachment files under \Windows\Messaging.
struct VolumeFill {
  int contacts = 0;
  int appointments = 0;
  int messages = 0;
};
inline constexpr std::uint32_t FillMessageId(int i) { return 0x03000000u + 16u * static_cast<std::uint32_t>(i); }
inline constexpr std::uint32_t FillAttachmentId(int i) { return FillMessageId(i) + 1; }
inline constexpr bool FillMessageHasAttachment(int i) { return i % 3 == 0; }
// Attachments of 20 to 250 KB.
inline constexpr std::uint32_t FillAttachmentSize(int i) {
  return (20u + static_cast<std::uint32_t>(i) * 7919u % 231u) * 1024u;
}

// Writes the volumes into the attached device. False with a reason on failure.
bool WriteSampleVolumes(std::string* error, const VolumeFill& fill = {});
// Writes the sample registry keys into the attached device.
bool WriteSampleRegistry(std::string* error);

}  // namespace uvotool
