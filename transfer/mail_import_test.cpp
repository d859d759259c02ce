/*
 * Runs ImportMailStore against volumes and files on a temporary device, then reads the live store
 * back to check records, references, file names, message boxes and mounts. The expected state is
 * worked out apart from the import: RecordedPairs takes old and new identifiers from the
 * identifier table, and Remapped applies them to the original records. The tests cover a full
 * export and import of the sample store, hand-built databases that probe name matching and
 * rewriting, and volumes that cannot be mounted. Each test needs the identifier table the fixture
 * creates, since one import leaves it closed for the next.
 */
#include "transfer/mail_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/kernel/device_paths.h"
#include "platform/ui/message_box_host.h"
#include "tests/support/device_fixture.h"
#include "tests/support/volume_fixture.h"
#include "tools/uvo_device/sample_volumes.h"
#include "transfer/identifier_table.h"
#include "transfer/mail_export.h"
#include "transfer/mail_mapping.h"

namespace uvo {
namespace {

using test::BuildVolume;
using test::DatabaseInfo;
using test::DatabaseLiteral;
using test::ReadVolume;
using test::Str;
using test::U32;

using Boxes = std::vector<std::pair<std::u16string, std::uint32_t>>;
// Flags expected on the mount, write and unmount boxes; the flush box is expected with MB_OK
// alone.
constexpr std::uint32_t kForeground = ce::MB_OK | ce::MB_SETFOREGROUND;

// Gives text and flags in the order shown. The caption is checked here without ending the test, so
// callers compare only the other two.
Boxes ShownBoxes() {
  Boxes boxes;
  for (const auto& box : ce::host::ShownMessageBoxes()) {
    EXPECT_EQ(box.caption, u"error");
    boxes.emplace_back(box.text, box.flags);
  }
  return boxes;
}

// Lower-case and zero-padded: 5 gives "00000005". The ninth char of the buffer holds the
// terminator and is not copied.
std::u16string Hex8(std::uint32_t id) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", id);
  return std::u16string(hex, hex + 8);
}

// The last two hex digits move to the front, the inverse of MessageFileIdentifier: 0x12345678 is
// stored as 78123456.mpb.
std::u16string MessagePath(std::uint32_t id) {
  const std::u16string digits = Hex8(id);
  return u"\\Windows\\Messaging\\" + digits.substr(6) + digits.substr(0, 6) + u".mpb";
}

std::u16string AttachmentPath(std::uint32_t message, std::uint32_t attachment) {
  return u"\\Windows\\Messaging\\Attachments\\" + Hex8(message) + u"-" + Hex8(attachment) + u".att";
}

// Stores each word low byte first, so 0x80000001 becomes the bytes 01 00 00 80. Six words make the
// 24-byte blob the import rewrites; two make one of 8 bytes, which it must leave alone.
ce::CEPROPVAL Ids(std::uint32_t tag, std::vector<std::uint32_t> words) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return {tag, 0, 0, bytes};
}

// The pairs the import recorded, read from the identifier table's volume.
std::map<std::uint32_t, std::uint32_t> RecordedPairs() {
  // The first property of a table record is the old identifier, the second the new one. emplace
  // keeps the first of two pairs with the same old identifier, so the map's size counts distinct
  // old identifiers.
  std::map<std::uint32_t, std::uint32_t> pairs;
  const auto table = ReadVolume(kIdTableVolumePath);
  for (const auto& r : table.at(0).records) {
    pairs.emplace(std::get<std::uint32_t>(r.props.at(0).val), std::get<std::uint32_t>(r.props.at(1).val));
  }
  return pairs;
}

// The record's properties with every identifier of the ten identifier-bearing
// tags that has a pair replaced by its new identifier.
std::vector<ce::CEPROPVAL> Remapped(std::vector<ce::CEPROPVAL> props, const std::map<std::uint32_t, std::uint32_t>& pairs) {
  // One lookup per value, and the result is not looked up again; an identifier without a pair
  // stays as it is.
  auto remap = [&](std::uint32_t v) { return pairs.contains(v) ? pairs.at(v) : v; };
  for (auto& p : props) {
    if (std::ranges::count(kIdentifierTags, p.propid)) p.val = remap(std::get<std::uint32_t>(p.val));
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&p.val);
    // The tag is tested first because bytes is null for a property that holds no byte vector.
    if (std::ranges::count(kIdentifierBlobTags, p.propid) && bytes->size() == 24) {
      std::vector<std::uint32_t> words(6);
      std::memcpy(words.data(), bytes->data(), 24);
      for (auto& w : words) w = remap(w);
      p = Ids(p.propid, words);
    }
  }
  return props;
}

// Whether a volume is unmounted: a mount of it is then its only one.
bool NotMounted(std::u16string_view path) {
  ce::CEGUID guid;
  // A volume that cannot be mounted at all also counts as not mounted.
  if (!ce::MountVolume(path, &guid, ce::OPEN_EXISTING)) return true;
  const bool once = ce::UnmountVolume(guid);
  // The first unmount takes back the mount made above. If a second one succeeds too, somebody
  // else's mount was still open, and the answer is false.
  return once && !ce::UnmountVolume(guid);
}

class MailImport : public ::testing::Test {
 protected:
  void SetUp() override {
    ce::host::ClearShownMessageBoxes();
    device_.Build({{u"\\Windows\\", ""}});
    // ImportMailStore requires an existing identifier table, so every test starts with a new one.
    CreateIdTable();
  }
  void TearDown() override {
    ReleaseIdentifierMap();
    ce::CEGUID guid;
    if (ce::MountVolume(kIdTableVolumePath, &guid, ce::OPEN_EXISTING)) {
      // Unmounts until it fails, which drops the mount just made for its guid along with any the
      // test left behind. This happens while device_ still exists, as members are destroyed only
      // after TearDown.
      while (ce::UnmountVolume(guid)) {
      }
    }
  }
  test::TempDevice device_;
};

TEST_F(MailImport, TheSampleStoreComesBackWithNewIdentifiersReferencesAndFileNames) {
  std::string error;
  ASSERT_TRUE(uvotool::WriteSampleVolumes(&error)) << error;
  std::vector<test::TreeEntry> files;
  // Each file contains its original identifier, so that after the renaming its content still tells
  // which file it was.
  for (std::uint32_t id : uvotool::kSampleMessageIds) files.push_back({MessagePath(id), ce::ToUtf8(Hex8(id))});
  for (const auto& a : uvotool::kSampleAttachments) {
    files.push_back({AttachmentPath(a.message, a.attachment), ce::ToUtf8(Hex8(a.attachment))});
  }
  device_.Build(files);
  // Read before the export and the later changes, as this is the state the import must bring back.
  const auto original = ReadVolume(kMailStorePath);
  ASSERT_EQ(ExportMailStore(u"\\EmailBackup.vol"), 1);

  // The device changes after the backup: a message goes, another arrives.
  {
    ce::CEGUID guid;
    ASSERT_TRUE(ce::MountVolume(kMailStorePath, &guid, ce::OPEN_EXISTING));
    const ce::DatabaseHandle msgs = ce::OpenDatabase(guid, 0, u"pmailMsgs", 0);
    // Both changes must be undone: the deleted message returns with the backup, and the new one
    // goes when the backup's records replace the live ones. The record counts compared below would
    // show either left in place.
    ASSERT_TRUE(ce::DeleteRecord(msgs, uvotool::kSampleMessageIds[3]));
    const ce::CEPROPVAL arrived[] = {U32(0x8001, 0x44), Str(0x37, u"arrived after the backup")};
    ASSERT_NE(ce::WriteRecordProps(msgs, 0, arrived), 0u);
    ce::CloseHandle(msgs);
    // Without this unmount, NotMounted would later find the test's own mount and report the store
    // as still mounted.
    ce::UnmountVolume(guid);
  }

  ASSERT_EQ(ImportMailStore(u"\\EmailBackup.vol"), 1);
  EXPECT_EQ(ShownBoxes(), Boxes{});
  EXPECT_FALSE(test::Exists(kMailMappingPath));
  EXPECT_TRUE(NotMounted(kMailStorePath));
  EXPECT_TRUE(NotMounted(u"\\EmailBackup.vol"));

  // One pair for every original record, each to a record of its own.
  const auto pairs = RecordedPairs();
  std::set<std::uint32_t> originalIds, newIds;
  for (const auto& d : original) {
    for (const auto& r : d.records) originalIds.insert(r.oid);
  }
  for (const auto& [from, to] : pairs) {
    EXPECT_TRUE(originalIds.contains(from));
    // No new identifier may equal an old one, or a rewritten reference could not be told from one
    // left untouched.
    EXPECT_FALSE(originalIds.contains(to));
    newIds.insert(to);
  }
  // Equal sizes here mean no original record lacks a pair; equal sizes on the next line mean no
  // two records share a new identifier.
  EXPECT_EQ(pairs.size(), originalIds.size());
  EXPECT_EQ(newIds.size(), pairs.size());
  // Checks the sample rather than the import: it must include identifiers with the top bit set and
  // ones below 0x10000000, whose eight-digit file names begin with a zero.
  EXPECT_TRUE(std::ranges::any_of(originalIds, [](std::uint32_t id) { return id >= 0x80000000; }));
  EXPECT_TRUE(std::ranges::any_of(originalIds, [](std::uint32_t id) { return id < 0x10000000; }));

  // Each record is the original with its references rewritten.
  const auto imported = ReadVolume(kMailStorePath);
  ASSERT_EQ(imported.size(), original.size());
  for (std::size_t d = 0; d < original.size(); ++d) {
    SCOPED_TRACE(ce::ToUtf8(original[d].info.szDbaseName));
    EXPECT_EQ(imported[d].info, original[d].info);
    ASSERT_EQ(imported[d].records.size(), original[d].records.size());
    // Databases are compared in order, but records by identifier, so the order in which the store
    // returns them does not matter.
    std::map<std::uint32_t, std::vector<ce::CEPROPVAL>> byId;
    for (const auto& r : imported[d].records) byId[r.oid] = r.props;
    for (const auto& r : original[d].records) {
      ASSERT_TRUE(byId.contains(pairs.at(r.oid))) << std::hex << r.oid;
      EXPECT_TRUE(byId[pairs.at(r.oid)] == Remapped(r.props, pairs)) << std::hex << r.oid;
    }
  }

  // The files carry the new identifiers.
  std::vector<test::TreeEntry> renamed;
  for (std::uint32_t id : uvotool::kSampleMessageIds) renamed.push_back({MessagePath(pairs.at(id)), ce::ToUtf8(Hex8(id))});
  for (const auto& a : uvotool::kSampleAttachments) {
    renamed.push_back({AttachmentPath(pairs.at(a.message), pairs.at(a.attachment)), ce::ToUtf8(Hex8(a.attachment))});
  }
  for (const auto& f : renamed) {
    SCOPED_TRACE(ce::ToUtf8(f.path));
    EXPECT_EQ(device_.ReadFile(f.path), f.content);
  }
  // The extra one is the Attachments folder. A file left under an old name or a temporary
  // uvo_rename_ name would raise the count.
  EXPECT_EQ(test::ReadTree(u"\\Windows\\Messaging").size(), renamed.size() + 1) << "no file besides them and the attachments folder";
}

TEST_F(MailImport, EdgeCasesOfTheCopyAndTheRewrite) {
  const std::u16string longName(60, u'L');
  // Two identifiers that get pairs, one that has none and zeros: only the first two words may
  // change.
  const std::vector<std::uint32_t> links = {0x80000001, 0x80000002, 0x12345678, 0, 0, 0};
  // The first record mixes values to rewrite with lookalikes to keep: an 8-byte blob, the unlisted
  // tag 0x00010013, and tag 0x80010003, whose -2147483647 has the same bits as 0x80000001. The
  // long-named database refers to a record of Msgs, so rewriting has to work across databases.
  BuildVolume(u"\\EmailBackup.vol",
              {{DatabaseInfo(u"Msgs", 1),
                {{0,
                  {U32(0x8001, 0x80000001), U32(0x001A, 0x80000002), Ids(0x80060041, links),
                   Ids(0x82020041, {0x80000001, 0x80000002}), U32(0x0001, 0x80000001),
                   {0x80010003, 0, 0, std::int32_t{-2147483647}}}},
                 {0, {U32(0x8001, 0x80000002), U32(0x0E09, 0x0FFFFFFF)}},
                 {0, {Str(1, u"no identifier of its own"), U32(0x8011, 0x80000001)}}}},
               {DatabaseInfo(u"Empty", 1), {}},
               {DatabaseInfo(longName, 3), {{0, {U32(0x8001, 5), U32(0x8100, 0x80000001)}}}}});
  const ce::SORTORDERSPEC byName{ce::MakeTag(1, ce::CEVT_LPWSTR), ce::CEDB_SORT_CASEINSENSITIVE};
  // MSGS differs from the backup's Msgs in letter case and type, which shows whose information
  // record survives. LiveOnly refers to 0x80000001, which gets a pair, yet must keep it because
  // the mapping has no section for that database.
  BuildVolume(kMailStorePath, {{DatabaseInfo(u"MSGS", 77, {byName}), {{0, {Str(1, u"old")}}, {0, {Str(1, u"older")}}}},
                               {DatabaseInfo(u"Empty", 1), {{0, {Str(1, u"gone")}}}},
                               {DatabaseInfo(u"LiveOnly", 5), {{0, {U32(0x001A, 0x80000001)}}}}});
  ASSERT_EQ(ImportMailStore(u"\\EmailBackup.vol"), 1);
  EXPECT_EQ(ShownBoxes(), Boxes{});
  EXPECT_FALSE(test::Exists(kMailMappingPath));

  const auto pairs = RecordedPairs();
  // Four records are copied but only three pairs arise, for 0x80000001, 0x80000002 and 5. The
  // record without tag 0x80010013 has no old identifier to pair, and that does not make the import
  // fail.
  ASSERT_EQ(pairs.size(), 3u);
  const std::uint32_t one = pairs.at(0x80000001), two = pairs.at(0x80000002), five = pairs.at(5);
  const auto live = ReadVolume(kMailStorePath);
  ASSERT_EQ(live.size(), 4u);
  // The live database of the same name keeps its information record and gets
  // the backup's records, whose references are rewritten although the letter
  // case of the names differs.
  EXPECT_EQ(live[0].info.szDbaseName, u"MSGS");
  EXPECT_EQ(live[0].info.dwDbaseType, 77u);
  ASSERT_EQ(live[0].records.size(), 3u);
  std::map<std::uint32_t, std::vector<ce::CEPROPVAL>> byId;
  for (const auto& r : live[0].records) byId[r.oid] = r.props;
  EXPECT_TRUE(byId[one] == (std::vector<ce::CEPROPVAL>{U32(0x8001, one), U32(0x001A, two),
                                                        Ids(0x80060041, {one, two, 0x12345678, 0, 0, 0}),
                                                        Ids(0x82020041, {0x80000001, 0x80000002}),
                                                        U32(0x0001, 0x80000001),
                                                        {0x80010003, 0, 0, std::int32_t{-2147483647}}}))
      << "listed tags rewritten; a blob not of 24 bytes and other tags kept";
  EXPECT_TRUE(byId[two] == (std::vector<ce::CEPROPVAL>{U32(0x8001, two), U32(0x0E09, 0x0FFFFFFF)}));
  // This record has no pair to find it by, so it is looked for by its content, with its reference
  // already rewritten.
  EXPECT_EQ(std::ranges::count_if(live[0].records,
                                  [&](const auto& r) { return r.props == std::vector{Str(1, u"no identifier of its own"), U32(0x8011, one)}; }),
            1);
  EXPECT_TRUE(live[1].records.empty()) << "a backup database without records empties the live one";
  EXPECT_TRUE(live[2].records.size() == 1 && live[2].records[0].props == std::vector{U32(0x001A, 0x80000001)})
      << "a database the backup lacks is not rewritten";
  EXPECT_EQ(live[3].info.szDbaseName, longName);
  ASSERT_EQ(live[3].records.size(), 1u);
  EXPECT_TRUE(live[3].records[0].props == (std::vector{U32(0x8001, five), U32(0x8100, one)}))
      << "a long database name works";

  // A second import in the same run finds the table closed: it copies but
  // can rewrite nothing, and says so.
  ASSERT_EQ(ImportMailStore(u"\\EmailBackup.vol"), 0);
  EXPECT_TRUE(test::Exists(kMailMappingPath)) << "a failed import leaves its mapping file";
  const auto again = ReadVolume(kMailStorePath);
  // The copied record still carries its backup identifier, which shows that the copy ran and the
  // rewrite did not reach it.
  EXPECT_EQ(std::ranges::count_if(again[0].records,
                                  [](const auto& r) { return r.props.front() == U32(0x8001, 0x80000001); }),
            1);
}

TEST_F(MailImport, FailuresShowTheirMessagesAndLeaveNothingMounted) {
  const std::vector<DatabaseLiteral> liveStore = {{DatabaseInfo(u"Msgs", 1), {{0, {U32(0x8001, 9)}}}}};
  // Only Msgs has a record to write, so a missing live store leads to a single "write  failed" box
  // although two databases are imported.
  BuildVolume(u"\\backup.vol", {{DatabaseInfo(u"Msgs", 1), {{0, {U32(0x8001, 1)}}}}, {DatabaseInfo(u"None", 1), {}}});
  // Written through the host's file system, since BuildVolume could only make a valid volume.
  std::ofstream(device_.root() / "fs" / "garbage.vol") << std::string(3000, 'g');
  struct Case {
    const char* what;
    const char16_t* backup;
    bool liveExists;
    int result;
    Boxes boxes;
  };
  // A backup that cannot be mounted ends the import after one box. With the live store missing the
  // import carries on, and the write, flush and unmount each report their own failure.
  const Case cases[] = {
      {"missing backup", u"\\missing.vol", true, 0, {{u"Mount is failed", kForeground}}},
      {"backup that is not a volume", u"\\garbage.vol", true, 0, {{u"Mount is failed", kForeground}}},
      {"missing mail store",
       u"\\backup.vol",
       false,
       0,
       {{u"Mount is failed", kForeground},
        {u"write  failed", kForeground},
        {u"Flush is failed", ce::MB_OK},
        {u"Failed unmounting the database.", kForeground}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(device_.root() / "fs" / "cemail.vol");  // the device would refuse: the system holds it
    if (c.liveExists) BuildVolume(kMailStorePath, liveStore);
    ce::host::ClearShownMessageBoxes();
    EXPECT_EQ(ImportMailStore(c.backup), c.result);
    EXPECT_EQ(ShownBoxes(), c.boxes);
    if (c.liveExists) {
      const auto live = ReadVolume(kMailStorePath);
      // A backup that cannot be read must leave the live store's one record as it was.
      EXPECT_TRUE(live.size() == 1 && live[0].records.size() == 1 && live[0].records[0].props == liveStore[0].records[0].props);
      EXPECT_TRUE(NotMounted(kMailStorePath));
    }
    EXPECT_TRUE(NotMounted(u"\\backup.vol"));
    // No file even where the copy was tried: its only write failed, so no entry was set, and
    // MailMapping::WriteFile opens its file only when there is text to write.
    EXPECT_FALSE(test::Exists(kMailMappingPath));
  }
}

}  // namespace
}  // namespace uvo
