// The databases that the device's applications keep in \pim.vol (contacts,
// appointments, tasks) and in the mail store \cemail.vol (folders, messages,
// attachments), and the property tags of their records: what the sample device
// writes, what dump names and what export reads.
#pragma once

#include <cstdint>

namespace uvotool {

inline constexpr char16_t kPimVolumePath[] = u"\\pim.vol";
inline constexpr char16_t kContactsDatabase[] = u"Contacts Database";
inline constexpr char16_t kAppointmentsDatabase[] = u"Appointments Database";
inline constexpr char16_t kTasksDatabase[] = u"Tasks Database";
inline constexpr char16_t kMailFoldersDatabase[] = u"fldr2";
inline constexpr char16_t kMessagesDatabase[] = u"pmailMsgs";
inline constexpr char16_t kAttachmentsDatabase[] = u"pmailAttachs";

// Contacts.
inline constexpr std::uint32_t kTagFileAs = 0x4013001F;  // "Berg, Anna": how the contact is listed
inline constexpr std::uint32_t kTagFirstName = 0x3A06001F;
inline constexpr std::uint32_t kTagMiddleName = 0x3A44001F;
inline constexpr std::uint32_t kTagLastName = 0x3A11001F;
inline constexpr std::uint32_t kTagNamePrefix = 0x3A45001F;  // "Dr."
inline constexpr std::uint32_t kTagNameSuffix = 0x3A05001F;  // "Jr."
inline constexpr std::uint32_t kTagCompany = 0x3A16001F;
inline constexpr std::uint32_t kTagDepartment = 0x3A18001F;
inline constexpr std::uint32_t kTagJobTitle = 0x3A17001F;
inline constexpr std::uint32_t kTagHomeTelephone = 0x3A09001F;
inline constexpr std::uint32_t kTagWorkTelephone = 0x3A08001F;
inline constexpr std::uint32_t kTagMobileTelephone = 0x3A1C001F;
inline constexpr std::uint32_t kTagHomeFax = 0x3A25001F;
inline constexpr std::uint32_t kTagWorkFax = 0x3A24001F;
inline constexpr std::uint32_t kTagPager = 0x3A21001F;
inline constexpr std::uint32_t kTagEmail = 0x3003001F;
inline constexpr std::uint32_t kTagBirthday = 0x3A420040;  // the day counts, the time of day does not
inline constexpr std::uint32_t kTagNotes = 0x3A4A001F;
inline constexpr std::uint32_t kTagCategories = 0x4005001F;  // "Business, Personal"

// Appointments and tasks. Times are the device's local times.
inline constexpr std::uint32_t kTagSubject = 0x0037001F;
inline constexpr std::uint32_t kTagStart = 0x00020040;
inline constexpr std::uint32_t kTagDuration = 0x00030003;  // minutes
inline constexpr std::uint32_t kTagLocation = 0x0008001F;
inline constexpr std::uint32_t kTagAllDay = 0x0009000B;
inline constexpr std::uint32_t kTagDue = 0x00040040;
inline constexpr std::uint32_t kTagCompleted = 0x000F000B;

// Mail folders, messages and attachments (the subject is kTagSubject).
inline constexpr std::uint32_t kTagDisplayName = 0x3001001F;
inline constexpr std::uint32_t kTagSender = 0x0C1A001F;      // "Anna <anna@example.com>"
inline constexpr std::uint32_t kTagRecipients = 0x0E04001F;  // addresses, comma-separated
inline constexpr std::uint32_t kTagCopies = 0x0E03001F;
inline constexpr std::uint32_t kTagDeliveryTime = 0x00390040;
inline constexpr std::uint32_t kTagMessageSize = 0x0E080013;
inline constexpr std::uint32_t kTagAttachmentFileName = 0x3707001F;
inline constexpr std::uint32_t kTagAttachmentSize = 0x0E200003;

// Mail store tags whose values are record identifiers.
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

}  // namespace uvotool
