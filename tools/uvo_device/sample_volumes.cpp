/*
 * Fills the sample device's data volumes and its registry with fixed content. WriteSampleVolumes
 * clears the error text, runs one writer per volume and stamps the volume files last;
 * WriteSampleRegistry works on its own from a table. The writers go through VolumeWriter, which
 * mounts a volume, hands each new database to a callback that writes the records, and unmounts at
 * the end. The shared error string doubles as the state: once it holds text, later steps do
 * nothing and the first failure is the one reported. Times are counted from kBase and random
 * choices come from generators with constant seeds, never from the clock.
 */
#include "tools/uvo_device/sample_volumes.h"

#include <array>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/objectstore/object_store_host.h"
#include "platform/registry/registry.h"

namespace uvotool {
namespace {

using ce::CEPROPVAL;
using Record = std::vector<CEPROPVAL>;

// The helpers from here to Time pair a property id with the type in its tag and a value of that
// same type. A record's type therefore follows from the helper chosen, and the two cannot drift
// apart. U32 differs: it takes a complete tag, for the tags that are defined as whole constants.
CEPROPVAL Str(std::uint16_t id, std::u16string v) { return {ce::MakeTag(id, ce::CEVT_LPWSTR), 0, 0, std::move(v)}; }
CEPROPVAL U32(std::uint32_t tag, std::uint32_t v) { return {tag, 0, 0, v}; }
CEPROPVAL UI4(std::uint16_t id, std::uint32_t v) { return U32(ce::MakeTag(id, ce::CEVT_UI4), v); }
CEPROPVAL I4(std::uint16_t id, std::int32_t v) { return {ce::MakeTag(id, ce::CEVT_I4), 0, 0, v}; }
CEPROPVAL UI2(std::uint16_t id, std::uint16_t v) { return {ce::MakeTag(id, ce::CEVT_UI2), 0, 0, v}; }
CEPROPVAL Bool(std::uint16_t id, bool v) { return {ce::MakeTag(id, ce::CEVT_BOOL), 0, 0, v}; }
CEPROPVAL Time(std::uint16_t id, std::uint64_t ticks) {
  return {ce::MakeTag(id, ce::CEVT_FILETIME), 0, 0, ce::FileTime::FromTicks(ticks)};
}
// Packs six identifiers into 24 bytes, low byte first whatever the host's byte order: 0x0101A4F2
// becomes F2 A4 01 01. Unused places are passed as 0, so the length stays the same. The caller's
// tag must already carry the type for binary data.
CEPROPVAL Ids(std::uint32_t tag, std::array<std::uint32_t, 6> ids) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t id : ids) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
  }
  return {tag, 0, 0, std::move(bytes)};
}

std::u16string U(const char* text) { return ce::FromUtf8(text); }

// 14 May 2006 08:30 as file-time ticks, and steps from it.
constexpr std::uint64_t kBase = 127920798000000000ull;
// File-time ticks are 100 nanoseconds long, so a minute is 60 * 10,000,000 of them.
constexpr std::uint64_t kMinute = 600000000ull;
constexpr std::uint64_t kDay = 1440 * kMinute;

// Writes one volume; each database gets its records from the given function.
class VolumeWriter {
 public:
  // CREATE_ALWAYS starts from an empty volume even if the file already exists. The error string
  // must be empty on entry, because ok() reads it as the state of the writer.
  VolumeWriter(std::u16string_view path, std::string* error) : path_(path), error_(error) {
    if (!ce::MountVolume(path, &guid_, ce::CREATE_ALWAYS)) Fail("cannot create");
  }
  // Covers the ways out that skip Finish, such as the early return in WriteMail. After Finish
  // mounted_ is false and nothing is unmounted twice.
  ~VolumeWriter() {
    if (mounted_) ce::UnmountVolume(guid_);
  }

  // Creates the database and returns its handle through fn, which writes records.
  void Database(const ce::CEDBASEINFOEX& info, const std::function<void(ce::DatabaseHandle)>& fn) {
    // After an earlier failure the callback is not run at all, so its code can count on an open
    // database.
    if (!ok()) return;
    if (ce::CreateDatabase(guid_, info) == 0) return Fail("cannot create a database in");
    const ce::DatabaseHandle db = ce::OpenDatabase(guid_, 0, info.szDbaseName, 0);
    if (!db) return Fail("cannot open a database in");
    // Write and Replace take their database from db_, so it must be set before fn runs, and both
    // belong inside fn: the handle is closed as soon as fn returns.
    db_ = db;
    fn(db);
    ce::CloseHandle(db);
  }

  // Replaces record oid of the current database.
  void Replace(std::uint32_t oid, const Record& record) {
    if (ok() && ce::WriteRecordProps(db_, oid, record) == 0) Fail("cannot rewrite a record in");
  }

  // Writes a record that names itself (tag 0x80010013 and wherever make puts
  // it): under fixedId when given, else under a fresh identifier written back.
  std::uint32_t WriteSelfNamed(const std::function<Record(std::uint32_t)>& make, std::uint32_t fixedId = 0) {
    // With a fixed identifier one write is enough. Otherwise the identifier is known only after
    // the first write, so the record is first written with 0 in its place and then rewritten in
    // full. make runs twice in that case and must return the same record both times apart from the
    // identifier; a random draw inside it would break this.
    if (fixedId != 0) return Write(make(fixedId), fixedId);
    const std::uint32_t id = Write(make(0));
    if (id != 0) Replace(id, make(id));
    return id;
  }

  // Writes to the current database and returns the record's identifier, or 0 on failure or when an
  // earlier step has failed. An oid of 0 lets the store choose the identifier; another value asks
  // for exactly that one, which the links between messages and attachments depend on.
  std::uint32_t Write(const Record& record, std::uint32_t oid = 0) {
    if (!ok()) return 0;
    const ce::CEOID written = oid != 0 ? ce::host::WriteRecordWithId(db_, oid, record)
                                       : ce::WriteRecordProps(db_, 0, record);
    if (written == 0) Fail("cannot write a record in");
    return written;
  }

  // Unmounts explicitly so that a failure at this point is reported, which the destructor cannot
  // do. The return value covers the whole life of the writer, not just the unmount.
  bool Finish() {
    if (mounted_ && !ce::UnmountVolume(guid_)) Fail("cannot unmount");
    mounted_ = false;
    return ok();
  }
  bool ok() const { return error_->empty(); }

 private:
  // Keeps the first failure and ignores later ones. It reads the last error code itself, so call
  // it directly after the call that failed, before something else can change the code.
  void Fail(const char* what) {
    if (ok()) {
      *error_ = std::string(what) + " " + ce::ToUtf8(path_) + " (error " + std::to_string(ce::GetLastError()) + ")";
    }
  }

  std::u16string path_;
  // Owned by the caller and must outlive the writer; empty means that nothing has failed so far.
  std::string* error_;
  ce::CEGUID guid_;
  bool mounted_ = true;
  ce::DatabaseHandle db_;
};

// Describes a database for VolumeWriter::Database. The sort orders are copied without a bounds
// check, so the list must fit in rgSortSpecs. The modification time is set to three days before
// kBase rather than to the current time.
ce::CEDBASEINFOEX Info(const char* name, std::uint32_t type, std::vector<ce::SORTORDERSPEC> sorts,
                       std::uint32_t flags = 0x1F) {
  ce::CEDBASEINFOEX info;
  info.dwFlags = flags;
  info.szDbaseName = U(name);
  info.dwDbaseType = type;
  info.ftLastModified = ce::FileTime::FromTicks(kBase - 3 * kDay);
  info.wNumSortOrder = static_cast<std::uint16_t>(sorts.size());
  std::copy(sorts.begin(), sorts.end(), info.rgSortSpecs.begin());
  return info;
}

// The texts in these lists are UTF-8 and go through U before they are stored.
constexpr const char* kFirst[] = {"Anna", "Jürgen", "Maria", "Tom", "Li", "Fatima", "Pierre", "Sofia", "Kenji",
                                  "Olga", "David", "Ines", "Marco", "Chloé", "Ahmed", "Eva", "Noah", "Zoë"};
constexpr const char* kCompany[] = {"Northwind", "Contoso Ltd", "Fabrikam", "", "Litware", "Adatum", "Tailspin"};
constexpr const char* kSubjects[] = {"Project review", "Dentist", "Lunch with team", "Budget call", "Flight to London",
                                     "Gym", "Quarterly report", "Parents' evening", "Car service", "Birthday party"};

// \pim.vol: contacts (by name, then company), appointments (by start), tasks (by due date, undated first).
bool WritePim(const VolumeFill& fill, std::string* error) {
  // One generator with a constant seed runs on through the three databases. An added, removed or
  // reordered draw changes the records after it, and a larger fill.contacts also shifts the draws
  // for appointments and tasks.
  std::mt19937 gen(20060514);
  auto pick = [&](const auto& list) { return U(list[gen() % std::size(list)]); };
  VolumeWriter v(u"\\pim.vol", error);
  v.Database(Info("Contacts Database", 25,
                  {{ce::MakeTag(0x4013, ce::CEVT_LPWSTR), ce::CEDB_SORT_CASEINSENSITIVE},
                   {ce::MakeTag(0x3A16, ce::CEVT_LPWSTR), ce::CEDB_SORT_CASEINSENSITIVE}}),
             [&](ce::DatabaseHandle) {
               for (int i = 0; i < 320 + fill.contacts; ++i) {
                 const std::u16string first = pick(kFirst), last = pick(kSampleLastNames);
                 // The elements of a braced list are evaluated from left to right, so the company
                 // is drawn before the digits of the phone number. Contact 5 gets a number that
                 // starts with +41 44 205, followed by four drawn digits from 1000 to 9999.
                 Record r = {Str(0x4013, last + u", " + first), Str(0x3A06, first), Str(0x3A11, last),
                             Str(0x3A16, pick(kCompany)),
                             Str(0x3A09, U(("+41 44 " + std::to_string(200 + i) + " " +
                                            std::to_string(1000 + gen() % 9000)).c_str())),
                             Str(0x3003, first + u"." + last + u"@example.com"), UI4(0x4014, i)};
                 // Every third contact has this date, 20 to 69 times 365 days before kBase; the
                 // others lack the property altogether.
                 if (i % 3 == 0) r.push_back(Time(0x3A42, kBase - (20 + gen() % 50) * 365 * kDay));
                 if (i % 7 == 0) r.push_back(Str(0x3A4A, U("Met at the trade fair.\r\nCall back in June.")));
                 v.Write(r);
               }
             });
  v.Database(Info("Appointments Database", 26, {{ce::MakeTag(0x0002, ce::CEVT_FILETIME), 0}}),
             [&](ce::DatabaseHandle) {
               for (int i = 0; i < 240 + fill.appointments; ++i) {
                 // The day falls between 60 days before and 59 days after kBase, and the time
                 // moves on in half hours from 08:30 to 18:00 at the latest. Draws of 0 and 3 give
                 // 10:00, 60 days before kBase.
                 const std::uint64_t start = kBase + (gen() % 120) * kDay - 60 * kDay + (gen() % 20) * 30 * kMinute;
                 v.Write({Str(0x0037, pick(kSubjects)), Time(0x0002, start), I4(0x0003, 30 * (1 + gen() % 4)),
                          Str(0x0008, i % 4 ? U("Office") : U("Zürich HB")), Bool(0x0009, i % 5 == 0),
                          UI2(0x000A, static_cast<std::uint16_t>(gen() % 3))});
               }
             });
  v.Database(Info("Tasks Database", 27, {{ce::MakeTag(0x0004, ce::CEVT_FILETIME), ce::CEDB_SORT_UNKNOWNFIRST}}),
             [&](ce::DatabaseHandle) {
               for (int i = 0; i < 150; ++i) {
                 // The last value runs from -10 to 89. The cast to a signed type comes before the
                 // subtraction, so a draw of 3 gives -7 without passing through unsigned
                 // arithmetic.
                 Record r = {Str(0x0037, pick(kSubjects)), UI2(0x0026, static_cast<std::uint16_t>(i % 3)),
                             Bool(0x000F, i % 4 == 0), I4(0x0011, static_cast<std::int32_t>(gen() % 100) - 10)};
                 // Every sixth task, starting with the first, gets no due date: 25 of the 150.
                 // These are the records that the unknown-first sort order puts at the front.
                 if (i % 6 != 0) r.push_back(Time(0x0004, kBase + (gen() % 90) * kDay));
                 v.Write(r);
               }
             });
  return v.Finish();
}

// \cemail.vol: folders, messages (those of the sample message files under
// their identifiers, more under fresh ones), attachments and an empty database.
bool WriteMail(const VolumeFill& fill, std::string* error) {
  // The databases are written in the order of their references: messages need the folder
  // identifiers, and attachments need to know which folder each message went to.
  VolumeWriter v(u"\\cemail.vol", error);
  constexpr const char* kFolders[] = {"ActiveSync", "Inbox", "Outbox", "Sent Items", "Deleted Items", "Drafts"};
  std::vector<std::uint32_t> folders;  // [0] is the account's root folder
  v.Database(Info("fldr2", 5, {}, 0x1F), [&](ce::DatabaseHandle) {
    for (const char* name : kFolders) {
      // The first folder written has parent 0 and becomes the root; the five after it name
      // folders[0] as their parent. The order of kFolders also matters below, where messages pick
      // their folder by index.
      const std::uint32_t parent = folders.empty() ? 0 : folders[0];
      folders.push_back(v.WriteSelfNamed([&](std::uint32_t id) {
        return Record{U32(kTagOwnId, id), Str(0x3001, U(name)), U32(kTagParentFolder, parent),
                      UI4(0x3602, parent == 0 ? 5 : 0)};
      }));
    }
  });
  // The message code indexes folders, so a failure ends the work here; the destructor then
  // unmounts the volume.
  if (!v.ok()) return false;
  std::mt19937 gen(7);
  // Pairs of message identifier and folder, collected while messages are written and searched when
  // the attachments need the folder of their message.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> messageFolders;
  v.Database(Info("pmailMsgs", 1, {{ce::MakeTag(0x0039, ce::CEVT_FILETIME), ce::CEDB_SORT_DESCENDING}}, 0x1001F),
             [&](ce::DatabaseHandle) {
               for (int i = 0; i < 60; ++i) {
                 const std::uint32_t fixedId = i < static_cast<int>(std::size(kSampleMessageIds)) ? kSampleMessageIds[i] : 0;
                 // Message 0xC0DE7701 goes to index 3, Sent Items. Of the others, those with i % 5
                 // == 3 go to index 4, Deleted Items, and the rest to index 1, the Inbox.
                 const std::uint32_t folder = folders[fixedId == 0xC0DE7701 ? 3 : 1 + (i % 5 == 3 ? 3 : 0)];
                 std::uint32_t firstAttachment = 0;
                 for (const SampleAttachment& a : kSampleAttachments) {
                   // A message may have several attachments; the first in table order is kept, and
                   // 0 stands for none.
                   if (a.message == fixedId && firstAttachment == 0) firstAttachment = a.attachment;
                 }
                 const std::uint32_t replyTo = fixedId == 0xC0DE7701 ? 0x0101A4F2 : 0;
                 const std::u16string sender = U(kFirst[i % std::size(kFirst)]);
                 // Drawn outside the lambda, because WriteSelfNamed calls the lambda twice for a
                 // fresh identifier and both records must hold the same size.
                 const std::uint32_t size = 800 + static_cast<std::uint32_t>(gen() % 40000);
                 const std::uint32_t id = v.WriteSelfNamed(
                     [&](std::uint32_t self) {
                       return Record{U32(kTagOwnId, self), U32(kTagFolder, folder), U32(kTagStore, folders[0]),
                                     Str(0x0037, U(kSubjects[i % std::size(kSubjects)])),
                                     Str(0x0C1A, sender + u" <" + sender + u"@example.com>"),
                                     Time(0x0039, kBase - static_cast<std::uint64_t>(i) * 97 * kMinute),
                                     UI4(0x0E08, size), U32(kTagFirstAttachment, firstAttachment),
                                     Ids(kTagMessageLinks, {folder, folders[0], self, firstAttachment, 0, 0}),
                                     Ids(kTagConversation, {replyTo, self, 0, 0, 0, 0})};
                     },
                     fixedId);
                 messageFolders.emplace_back(id, folder);
               }
               // Fill messages come after the 60 sample messages, so their draws leave the sample
               // messages unchanged. Their times carry on the same 97-minute steps: the first lies
               // 60 * 97 = 5820 minutes before kBase, on 10 May at 07:30.
               for (int i = 0; i < fill.messages; ++i) {
                 const std::uint32_t folder = folders[1 + (i % 7 == 3 ? 2 : 0)];
                 const std::uint32_t attachment = FillMessageHasAttachment(i) ? FillAttachmentId(i) : 0;
                 // The identifier depends on i alone, so the attachment loop below can compute it
                 // again, and the record can name itself in a single write without WriteSelfNamed.
                 const std::uint32_t self = FillMessageId(i);
                 const std::u16string sender = U(kSampleLastNames[i % std::size(kSampleLastNames)]);
                 v.Write({U32(kTagOwnId, self), U32(kTagFolder, folder), U32(kTagStore, folders[0]),
                          Str(0x0037, U(kSubjects[(i * 7) % std::size(kSubjects)])),
                          Str(0x0C1A, sender + u" <" + sender + u"@example.com>"),
                          Time(0x0039, kBase - (60 + static_cast<std::uint64_t>(i)) * 97 * kMinute),
                          UI4(0x0E08, 800 + static_cast<std::uint32_t>(gen() % 40000)), U32(kTagFirstAttachment, attachment),
                          Ids(kTagMessageLinks, {folder, folders[0], self, attachment, 0, 0}),
                          Ids(kTagConversation, {0, self, 0, 0, 0, 0})},
                         self);
                 // Messages without an attachment are left out, since the list serves only the
                 // attachment lookup.
                 if (attachment != 0) messageFolders.emplace_back(self, folder);
               }
             });
  v.Database(Info("pmailAttachs", 2, {{kTagAttachmentMessage, 0}}, 0x1001F), [&](ce::DatabaseHandle) {
    int n = 0;
    for (const SampleAttachment& a : kSampleAttachments) {
      std::uint32_t folder = 0;
      for (const auto& [message, f] : messageFolders) {
        if (message == a.message) folder = f;
      }
      v.Write({U32(kTagOwnId, a.attachment), U32(kTagAttachmentMessage, a.message), U32(kTagAttachmentFolder, folder),
               Str(0x3707, U(("picture" + std::to_string(++n) + ".jpg").c_str())), I4(0x0E20, 6144),
               Ids(kTagAttachmentLinks, {a.message, folder, a.attachment, folders[0], 0, 0})},
              a.attachment);
    }
    // Must select the same messages as the fill loop above, by the same test, or attachments and
    // messages would point at each other wrongly.
    for (int i = 0; i < fill.messages; ++i) {
      if (!FillMessageHasAttachment(i)) continue;
      const std::uint32_t message = FillMessageId(i), attachment = FillAttachmentId(i);
      std::uint32_t folder = 0;
      // Searches from the back, where the fill messages were appended behind the sample ones, and
      // stops at the first match; a folder of 0 means not found yet.
      for (auto it = messageFolders.rbegin(); it != messageFolders.rend() && folder == 0; ++it) {
        if (it->first == message) folder = it->second;
      }
      v.Write({U32(kTagOwnId, attachment), U32(kTagAttachmentMessage, message), U32(kTagAttachmentFolder, folder),
               Str(0x3707, U(("attachment" + std::to_string(i) + (i % 2 ? ".doc" : ".jpg")).c_str())),
               I4(0x0E20, static_cast<std::int32_t>(FillAttachmentSize(i))),
               Ids(kTagAttachmentLinks, {message, folder, attachment, folders[0], 0, 0})},
              attachment);
    }
  });
  // The callback writes nothing; the database only has to exist.
  v.Database(Info("pmailNamedProps", 3, {}, 0x1F), [](ce::DatabaseHandle) {});
  return v.Finish();
}

// A small system volume: each database holds rows of (name, number, time).
struct SmallDatabase {
  const char* name;
  std::uint32_t type;
  std::vector<std::pair<const char*, std::uint32_t>> rows;
};

// Writes the given databases in order. Each row also gets the same eight-byte blob, and a database
// without rows is still created.
bool WriteSmallVolume(std::u16string_view path, const std::vector<SmallDatabase>& databases, std::string* error) {
  VolumeWriter v(path, error);
  for (const SmallDatabase& d : databases) {
    v.Database(Info(d.name, d.type, {{ce::MakeTag(1, ce::CEVT_LPWSTR), ce::CEDB_SORT_CASEINSENSITIVE}}),
               [&](ce::DatabaseHandle) {
                 // The clock restarts for each database and advances before it is used, so the
                 // first row is dated 14 April 08:47 and the second 09:04.
                 std::uint64_t t = kBase - 30 * kDay;
                 for (const auto& [name, number] : d.rows) {
                   v.Write({Str(1, U(name)), UI4(2, number), Time(3, t += 17 * kMinute),
                            {ce::MakeTag(4, ce::CEVT_BLOB), 0, 0, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}}});
                 }
               });
  }
  return v.Finish();
}

}  // namespace

// Volume files get the sample's fixed time, so two sample devices are alike to the byte and the second.
bool StampVolumes(std::string* error) {
  // Run this after the volumes are unmounted, since later writing could change the times again.
  // The paths repeat those passed to the writers, so a volume added there needs an entry here too.
  const ce::FileTime t = ce::FileTime::FromTicks(kBase);
  for (const char16_t* path : {u"\\pim.vol", u"\\cemail.vol", u"\\mxip_initdb.vol", u"\\ReplStorVol",
                               u"\\mxip_notify.vol", u"\\mxip_system.vol", u"\\mxip_lang.vol"}) {
    if (!ce::SetFileTime(path, &t, &t, &t)) {
      *error = "cannot set the time of " + ce::ToUtf8(path) + " (error " + std::to_string(ce::GetLastError()) + ")";
      return false;
    }
  }
  return true;
}

bool WriteSampleVolumes(std::string* error, const VolumeFill& fill) {
  // Text left over from an earlier call would count as a failure and make the writers skip their
  // work. The chain below stops at the first writer that fails, and StampVolumes is reached only
  // when all volumes have been written and unmounted.
  error->clear();
  return WritePim(fill, error) && WriteMail(fill, error) &&
         WriteSmallVolume(u"\\mxip_initdb.vol",
                          {{"InitDB", 1, {{"Version", 5}, {"Locale", 1033}, {"FirstBoot", 1}}},
                           {"Categories", 2, {{"Business", 1}, {"Personal", 2}, {"Holiday", 3}, {"Ideas", 4}}}},
                          error) &&
         WriteSmallVolume(u"\\ReplStorVol",
                          {{"ReplStor", 10, {{"Partner Desktop", 0x2F11}, {"Contacts", 1}, {"Calendar", 2}, {"Tasks", 3}, {"Inbox", 4}}}},
                          error) &&
         WriteSmallVolume(u"\\mxip_notify.vol",
                          {{"DB_notify_events", 20, {{"\\Windows\\calendar.exe", 5}, {"\\Windows\\clock.exe", 1}}},
                           {"DB_notify_queue", 21, {}}},
                          error) &&
         WriteSmallVolume(u"\\mxip_system.vol",
                          {{"SystemSettings", 30, {{"Backlight", 30}, {"Volume", 4}, {"Owner", 1}, {"Power", 180}}}},
                          error) &&
         WriteSmallVolume(u"\\mxip_lang.vol",
                          {{"LangDB", 40, {{"en-US", 1033}, {"de-DE", 1031}, {"fr-FR", 1036}, {"it-IT", 1040}}}},
                          error) &&
         StampVolumes(error);
}

// Writes the table below value by value and stops at the first failure. The error text is set only
// then; unlike WriteSampleVolumes, this function does not clear it first.
bool WriteSampleRegistry(std::string* error) {
  struct Value {
    const char* key;
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  auto sz = [](const char* text) { return ce::RegStringData(U(text)); };
  // Registry numbers are stored as four bytes, low byte first: 30 becomes 1E 00 00 00.
  auto dword = [](std::uint32_t v) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  };
  std::vector<std::uint8_t> multi = sz("Storage Card");
  const std::vector<std::uint8_t> second = sz("Built-in Storage");
  multi.insert(multi.end(), second.begin(), second.end());
  // A multi-string value is a run of zero-terminated strings closed by an empty one; these two
  // bytes are that closing UTF-16 zero.
  multi.insert(multi.end(), {0, 0});
  const std::pair<ce::HKEY, std::vector<Value>> roots[] = {
      {ce::HKEY_CLASSES_ROOT,
       {{".txt", "", ce::REG_SZ, sz("txtfile")},
        {".jpg", "", ce::REG_SZ, sz("jpegfile")},
        {"txtfile", "", ce::REG_SZ, sz("Text Document")},
        {"txtfile\\Shell\\Open\\Command", "", ce::REG_EXPAND_SZ, sz("pword.exe -opendoc \"%1\"")},
        {"jpegfile\\DefaultIcon", "", ce::REG_SZ, sz("\\Windows\\pimg.exe,-1")}}},
      {ce::HKEY_CURRENT_USER,
       {{"ControlPanel\\Owner", "Name", ce::REG_SZ, sz("Anna Berg")},
        {"ControlPanel\\Owner", "Company", ce::REG_SZ, sz("Northwind")},
        {"ControlPanel\\Backlight", "BatteryTimeout", ce::REG_DWORD, dword(30)},
        {"ControlPanel\\Volume", "Volume", ce::REG_DWORD, dword(0xCCCCCCCC)},
        {"Software\\UVO BackUp", "LastFolder", ce::REG_SZ, sz("\\Storage Card\\Backups")}}},
      {ce::HKEY_LOCAL_MACHINE,
       {{"Ident", "Name", ce::REG_SZ, sz("Pocket_PC")},
        {"Ident", "OrigName", ce::REG_SZ, sz("Pocket_PC")},
        {"Software\\Apps\\UVO BackUp", "InstallDir", ce::REG_SZ, sz("\\Program Files\\UVO BackUp")},
        {"Software\\Apps\\UVO BackUp", "Instl", ce::REG_DWORD, dword(1)},
        {"System\\StorageManager", "Folders", ce::REG_MULTI_SZ, multi},
        {"Time", "TimeZoneInformation", ce::REG_BINARY, {0xC4, 0xFF, 0xFF, 0xFF, 0x57, 0x00, 0x2E, 0x00}},
        {"Comm\\Tcpip\\Hosts\\ppp_peer", "ipaddr", ce::REG_BINARY, {192, 168, 55, 100}}}},
      {ce::HKEY_USERS, {{".Default\\Software", "Created", ce::REG_DWORD, dword(20060514)}}},
  };
  for (const auto& [root, values] : roots) {
    for (const Value& value : values) {
      ce::HKEY key;
      // Creating a key that already exists opens it, so rows that share a key, such as the two for
      // ControlPanel\Owner, add their values to the same one. The value is set only if the key was
      // opened, as key holds no handle otherwise.
      if (ce::RegCreateKeyEx(root, U(value.key), &key, nullptr) != 0 ||
          ce::RegSetValueEx(key, U(value.name), value.type, value.data) != 0) {
        *error = std::string("cannot write the registry key ") + value.key;
        return false;
      }
      ce::RegCloseKey(key);
    }
  }
  return true;
}

}  // namespace uvotool
