#include "tools/uvo_device/property_names.h"

#include "tools/uvo_device/sample_volumes.h"

namespace uvotool {

const char* PropertyName(std::uint32_t tag) {
  struct Named {
    std::uint32_t tag;
    const char* name;
  };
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
      {0x0037001F, "subject"},
      {0x0C1A001F, "sender"},
      {0x00390040, "delivery time"},
      {0x0E080013, "message size"},
      {0x3001001F, "display name"},
      {0x3707001F, "attachment file name"},
      {0x0E200003, "attachment size"},
      // Contacts.
      {0x4013001F, "file as"},
      {0x3A06001F, "first name"},
      {0x3A11001F, "last name"},
      {0x3A16001F, "company"},
      {0x3A09001F, "home telephone"},
      {0x3003001F, "e-mail address"},
      {0x3A420040, "birthday"},
      // Appointments and tasks.
      {0x00020040, "start"},
      {0x00030003, "duration"},
      {0x0008001F, "location"},
      {0x00040040, "due date"},
  };
  for (const Named& named : kNames) {
    if (named.tag == tag) return named.name;
  }
  return nullptr;
}

}  // namespace uvotool
