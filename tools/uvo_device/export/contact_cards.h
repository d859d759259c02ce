// A record of the device's Contacts Database as a vCard 4.0:
//
//   FN          "file as", else first and last name, else company, else e-mail
//   N           last;first;middle;title;suffix, when the record has any of them
//   ORG TITLE   company;department, job title
//   TEL         home, work and mobile telephones, home and work faxes, pager,
//               each with its TYPE
//   EMAIL BDAY NOTE CATEGORIES   (the device's "A, B" categories as a list)
//   UID         uvo-contact- and the record's identifier in hex
//
// Every other property the record holds is kept as X-UVO-<tag> (record_values.h),
// so nothing the device stored is left out.
#pragma once

#include <string>

#include "tools/uvo_device/export/record_values.h"

namespace uvotool {

std::string ContactCard(ce::CEOID oid, RecordProps props);

}  // namespace uvotool
