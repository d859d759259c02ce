// The sample device's object-store volumes and registry: \pim.vol (contacts,
// appointments, tasks: sort orders and hundreds of records), the mail store
// \cemail.vol whose folder, message and attachment records refer to each other
// by identifier (the message and attachment files under \Windows\Messaging are
// named after the same identifiers), the system volumes, and registry keys in
// every root. The content is deterministic.
#pragma once

#include <cstdint>
#include <string>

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

// Property tags of the sample mail store whose values are record identifiers.
inline constexpr std::uint32_t kTagOwnId = 0x80010013;
inline constexpr std::uint32_t kTagFolder = 0x001A0013;
inline constexpr std::uint32_t kTagStore = 0x0E090013;
inline constexpr std::uint32_t kTagFirstAttachment = 0x80050013;
inline constexpr std::uint32_t kTagParentFolder = 0x80060013;
inline constexpr std::uint32_t kTagAttachmentMessage = 0x80110013;
inline constexpr std::uint32_t kTagAttachmentFolder = 0x81000013;
inline constexpr std::uint32_t kTagMessageLinks = 0x80060041;
inline constexpr std::uint32_t kTagConversation = 0x82020041;
inline constexpr std::uint32_t kTagAttachmentLinks = 0x850F0041;

// Writes the volumes into the attached device. False with a reason on failure.
bool WriteSampleVolumes(std::string* error);
// Writes the sample registry keys into the attached device.
bool WriteSampleRegistry(std::string* error);

}  // namespace uvotool
