/*
 * Turns a property tag into a fixed English name for display, by searching a table built at
 * compile time.
 */
#include "tools/uvo_device/property_names.h"

#include "tools/uvo_device/device_records.h"

namespace uvotool {

// Compares all 32 bits of the tag, so a tag that differs from a listed one in any bit is unknown.
// The result points to a string literal: it stays valid for the whole run and must not be freed.
const char* PropertyName(std::uint32_t tag) {
  struct Named {
    std::uint32_t tag;
    const char* name;
  };
  // Being constexpr, the table needs no set-up at run time and can be read at any moment, but each
  // tag in it must be a compile-time constant.
  static constexpr Named kNames[] = {
      // Record references of the mail store, rewritten when a mail store is imported.
      {kTagOwnId, "own identifier"},
      {kTagFolder, "folder"},
      {kTagStore, "message store"},
      {kTagFirstAttachment, "first attachment"},
      {kTagParentFolder, "parent folder"},
      {kTagAttachmentMessage, "attachment's message"},
      {kTagAttachmentFolder, "attachment's folder"},
      {kTagMessageLinks, "message links"},
      {kTagConversation, "conversation"},
      {kTagAttachmentLinks, "attachment links"},
      // Mail.
      {kTagSubject, "subject"},
      {kTagSender, "sender"},
      {kTagRecipients, "recipients"},
      {kTagCopies, "copies to"},
      {kTagDeliveryTime, "delivery time"},
      {kTagMessageSize, "message size"},
      {kTagDisplayName, "display name"},
      {kTagAttachmentFileName, "attachment file name"},
      {kTagAttachmentSize, "attachment size"},
      // Contacts.
      {kTagFileAs, "file as"},
      {kTagFirstName, "first name"},
      {kTagMiddleName, "middle name"},
      {kTagLastName, "last name"},
      {kTagNamePrefix, "title"},
      {kTagNameSuffix, "suffix"},
      {kTagCompany, "company"},
      {kTagDepartment, "department"},
      {kTagJobTitle, "job title"},
      {kTagHomeTelephone, "home telephone"},
      {kTagWorkTelephone, "work telephone"},
      {kTagMobileTelephone, "mobile telephone"},
      {kTagHomeFax, "home fax"},
      {kTagWorkFax, "work fax"},
      {kTagPager, "pager"},
      {kTagEmail, "e-mail address"},
      {kTagBirthday, "birthday"},
      {kTagNotes, "notes"},
      {kTagCategories, "categories"},
      // Appointments and tasks.
      {kTagStart, "start"},
      {kTagDuration, "duration"},
      {kTagLocation, "location"},
      {kTagAllDay, "all day"},
      {kTagDue, "due date"},
      {kTagCompleted, "completed"},
  };
  // The first match wins, so if two entries ever shared a tag value, the later one would never be
  // given. Otherwise the order of entries is free and only groups them for the reader.
  for (const Named& named : kNames) {
    if (named.tag == tag) return named.name;
  }
  // Callers must test for null before printing or building a std::string from the result.
  return nullptr;
}

}  // namespace uvotool
