/*
 * Maps one contact record to vCard properties, in a fixed order, and returns the finished card.
 * Fields are read by tag, and missing ones are skipped or replaced by a fallback. A last pass over
 * the record keeps the values that have no vCard field, so a tag that gains a field must also be
 * listed in kFieldTags or it will be written twice.
 */
#include "tools/uvo_device/export/contact_cards.h"

#include <algorithm>
#include <vector>

#include "tools/uvo_device/device_records.h"
#include "tools/uvo_device/export/vcard.h"

namespace uvotool {
namespace {

struct Telephone {
  std::uint32_t tag;
  // The property name with its parameters, passed to the card as one piece.
  const char* head;
};
constexpr Telephone kTelephones[] = {
    {kTagHomeTelephone, "TEL;VALUE=text;TYPE=home,voice"}, {kTagWorkTelephone, "TEL;VALUE=text;TYPE=work,voice"},
    {kTagMobileTelephone, "TEL;VALUE=text;TYPE=cell,voice"}, {kTagHomeFax, "TEL;VALUE=text;TYPE=home,fax"},
    {kTagWorkFax, "TEL;VALUE=text;TYPE=work,fax"},          {kTagPager, "TEL;VALUE=text;TYPE=pager"},
};

// The tags a vCard field takes; every other one becomes an X-UVO property.
constexpr std::uint32_t kFieldTags[] = {
    kTagFileAs,     kTagFirstName,   kTagMiddleName,        kTagLastName,       kTagNamePrefix,
    kTagNameSuffix, kTagCompany,     kTagDepartment,        kTagJobTitle,       kTagHomeTelephone,
    kTagWorkTelephone, kTagMobileTelephone, kTagHomeFax,    kTagWorkFax,        kTagPager,
    kTagEmail,      kTagBirthday,    kTagNotes,             kTagCategories};

std::string Or(const std::optional<std::string>& text) { return text.value_or(""); }

// "Business, Personal" as its items, spaces around them dropped.
std::vector<std::string> Categories(const std::string& text) {
  std::vector<std::string> items;
  std::size_t at = 0;
  // The bound includes the end of the text. For "Business, Personal" the comma is at 8, the second
  // item starts at 9 and ends at 18, and the position 19 stops the loop. An empty item, as after a
  // trailing comma, is dropped below.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    std::string item = text.substr(at, comma - at);
    // For an item of spaces only, nothing is found and the whole item is erased.
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (!item.empty()) items.push_back(std::move(item));
    at = comma + 1;
  }
  return items;
}

// vCard 4.0 requires FN, so the caller writes it whatever this returns; it is empty when the
// record has none of the fields tried here.
std::string FormattedName(RecordProps props) {
  if (auto fileAs = TextValue(props, kTagFileAs)) return *fileAs;
  const std::string first = Or(TextValue(props, kTagFirstName)), last = Or(TextValue(props, kTagLastName));
  // The space goes in only when both names are there, so a single name has none at its edge.
  if (!first.empty() || !last.empty()) return first + (first.empty() || last.empty() ? "" : " ") + last;
  return TextValue(props, kTagCompany).value_or(Or(TextValue(props, kTagEmail)));
}

}  // namespace

std::string ContactCard(ce::CEOID oid, RecordProps props) {
  VCard card;
  card.Text("FN", FormattedName(props));
  const std::string first = Or(TextValue(props, kTagFirstName)), middle = Or(TextValue(props, kTagMiddleName));
  const std::string last = Or(TextValue(props, kTagLastName)), prefix = Or(TextValue(props, kTagNamePrefix));
  const std::string suffix = Or(TextValue(props, kTagNameSuffix));
  // The order of the parts is fixed by vCard, family name first; parts the record lacks stay as
  // empty places so that the others keep their position.
  if (!(first + middle + last + prefix + suffix).empty()) card.Structured("N", {last, first, middle, prefix, suffix});
  const std::string company = Or(TextValue(props, kTagCompany)), department = Or(TextValue(props, kTagDepartment));
  if (!department.empty()) {
    // The department is the second part of ORG, so an absent company still takes the first place
    // as an empty text.
    card.Structured("ORG", {company, department});
  } else if (!company.empty()) {
    card.Text("ORG", company);
  }
  if (auto title = TextValue(props, kTagJobTitle)) card.Text("TITLE", *title);
  for (const Telephone& t : kTelephones) {
    if (auto number = TextValue(props, t.tag)) card.Text(t.head, *number);
  }
  if (auto email = TextValue(props, kTagEmail)) card.Text("EMAIL", *email);
  if (auto birthday = TimeValue(props, kTagBirthday)) card.Raw("BDAY", BasicDate(*birthday));
  if (auto notes = TextValue(props, kTagNotes)) card.Text("NOTE", *notes);
  if (auto categories = TextValue(props, kTagCategories)) card.List("CATEGORIES", Categories(*categories));
  // Built from the record's identifier alone, so the same record gets the same UID in each export.
  card.Raw("UID;VALUE=text", "uvo-contact-" + Hex8(oid));
  for (const ce::CEPROPVAL& p : props) {
    // A birthday that is no date is kept as it was stored.
    const bool field = std::ranges::find(kFieldTags, p.propid) != std::end(kFieldTags);
    // TimeValue gave no BDAY above for such a birthday, so without this second condition the value
    // would be lost.
    if (!field || (p.propid == kTagBirthday && !TimeValue(props, p.propid))) {
      card.Text(ExtensionName(p.propid), ValueText(p.val));
    }
  }
  return card.Finish();
}

}  // namespace uvotool
