// The comparison of device states behind uvo-device diff: volumes compared
// through what their identifiers point to, files, registry and what a backup
// covers.
#include "tools/uvo_device/device_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "tests/support/device_fixture.h"
#include "tests/support/volume_fixture.h"
#include "tools/uvo_device/sample_volumes.h"
#include "transfer/identifier_table.h"
#include "transfer/mail_export.h"
#include "transfer/mail_import.h"

namespace uvotool {
namespace {

using uvo::test::U32;

// Type 4 is REG_DWORD, stored low byte first, so Dword(u"Changed", 2) holds the bytes 2, 0, 0, 0.
ce::host::RegistryValueImage Dword(std::u16string name, std::uint8_t v) { return {std::move(name), 4, {v, 0, 0, 0}}; }

// The result refers into diff, so the vector must outlive it; a temporary lasts only to the end of
// the full expression. A missing category throws and so fails the test.
const CategoryDiff& Category(const std::vector<CategoryDiff>& diff, const std::string& name) {
  for (const CategoryDiff& c : diff) {
    if (c.name == name) return c;
  }
  throw std::runtime_error("no category " + name);
}

// Reads the volume from its file in the device image on the host. EXPECT is used because ASSERT
// cannot return from a function that has a value to give back.
VolumeState ReadMailStore(const uvo::test::TempDevice& device) {
  VolumeState volume{uvo::kMailStorePath, {}, false, true};
  std::string error;
  EXPECT_TRUE(ReadVolumeFile(device.root() / "fs" / "cemail.vol", &volume, &error)) << error;
  return volume;
}

DeviceState WithVolume(VolumeState volume) {
  DeviceState state;
  // The key is built from the path before the volume is moved from: std::move is only a cast, and
  // the assignment runs after both operands are evaluated.
  state.volumes[PathKey(volume.path)] = std::move(volume);
  return state;
}

// The store is exported, imported again under new identifiers and compared with its first state.
// Edited copies of the imported state then show which changes do count.
TEST(DeviceDiff, AMailStoreImportedUnderNewIdentifiersIsNoDifferenceButAMovedReferenceIs) {
  uvo::test::TempDevice device;
  device.Build({{u"\\Windows\\", ""}});
  std::string error;
  ASSERT_TRUE(WriteSampleVolumes(&error)) << error;
  const VolumeState before = ReadMailStore(device);
  ASSERT_EQ(uvo::ExportMailStore(u"\\EmailBackup.vol"), 1);
  uvo::CreateIdTable();
  ASSERT_EQ(uvo::ImportMailStore(u"\\EmailBackup.vol"), 1);
  VolumeState after = ReadMailStore(device);
  // Had the import kept the old identifiers, the equality checked below would prove nothing about
  // following references.
  ASSERT_NE(after.databases[1].records[0].oid, before.databases[1].records[0].oid) << "new identifiers";

  auto diff = CompareStates(WithVolume(before), WithVolume(after));
  EXPECT_TRUE(Category(diff, "volume \\cemail.vol").equal) << FormatDiff(diff, true);

  // The same store with one message moved to another folder: the reference
  // now points to a different record although every value is an identifier.
  VolumeState moved = after;
  // This is a reference into moved, so the replacement below edits that copy while after stays as
  // imported.
  auto& message = moved.databases[1].records[0].props;
  const std::uint32_t otherFolder = moved.databases[0].records[5].oid;
  std::ranges::replace_if(message, [](const ce::CEPROPVAL& p) { return p.propid == kTagFolder; }, U32(0x001A, otherFolder));
  diff = CompareStates(WithVolume(before), WithVolume(moved));
  const CategoryDiff& mail = Category(diff, "volume \\cemail.vol");
  EXPECT_FALSE(mail.equal);
  // The message, and the two records that point to it (a reply and its attachment).
  EXPECT_EQ(mail.summary, "3 records added, 3 records removed") << FormatDiff(diff, true);
  // A record that no longer matches counts once as removed and once as added, so three records
  // give six detail lines.
  ASSERT_EQ(mail.details.size(), 6u);
  // The removed line shows the message as it was: its own identifier is printed as "self" and its
  // folder reference as the name of the record it points to, so no raw identifier appears for
  // either.
  EXPECT_NE(FormatDiff(diff, true).find("\"pmailMsgs\": record removed {0x80010013 self, 0x001a0013 ->\"fldr2\""),
            std::string::npos)
      << FormatDiff(diff, true);

  // A plain value changed is a difference too; an identifier that names no record compares by value.
  VolumeState edited = after;
  // Both copies start from after and differ only in this property, 0x12345678 against 0x12345679.
  // Comparing edited with itself then shows that an identifier without a record is no difference
  // on its own.
  edited.databases[2].records[0].props.push_back(U32(0x0E09, 0x12345678));
  VolumeState edited2 = after;
  edited2.databases[2].records[0].props.push_back(U32(0x0E09, 0x12345679));
  EXPECT_FALSE(Category(CompareStates(WithVolume(edited), WithVolume(edited2)), "volume \\cemail.vol").equal);
  EXPECT_TRUE(Category(CompareStates(WithVolume(edited), WithVolume(edited)), "volume \\cemail.vol").equal);
  uvo::ReleaseIdentifierMap();
}

// Gives eight lower-case digits with leading zeros; the ninth byte of the buffer holds the
// terminator. 0x0BADF00D becomes "0badf00d".
std::u16string Hex(std::uint32_t id) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", id);
  return std::u16string(hex, hex + 8);
}

// A message file's name: the identifier's eight digits rotated by two.
std::u16string MessageFile(std::uint32_t id) {
  // The last two digits move to the front: 0x0BADF00D gives "0badf00d", then "0d" + "0badf0", so
  // the file is 0d0badf0.mpb.
  const std::u16string digits = Hex(id);
  return u"\\Windows\\Messaging\\" + digits.substr(6) + digits.substr(0, 6) + u".mpb";
}

// Both identifiers are written unrotated, message first: 0x0102003D and 0x01020040 give
// 0102003d-01020040.att.
std::u16string AttachmentFile(std::uint32_t message, std::uint32_t attachment) {
  return u"\\Windows\\Messaging\\Attachments\\" + Hex(message) + u"-" + Hex(attachment) + u".att";
}

DeviceState ReadDevice() {
  DeviceState state;
  std::string error;
  EXPECT_TRUE(ReadDeviceState(&state, &error)) << error;
  return state;
}

// Message files are named after record identifiers, so a restore renames them. The test takes the
// state before and after such a restore, expects no difference, and then breaks the pairing or the
// files one at a time.
TEST(DeviceDiff, MessageFilesRenamedAfterTheirRecordsNewIdentifiersCompareByContent) {
  uvo::test::TempDevice device;
  // The last three entries cannot be paired through records: one name holds no identifier, one
  // names no record, and one has an unknown message before a known identifier. They have to match
  // by their own names.
  std::vector<uvo::test::TreeEntry> files = {
      {u"\\Windows\\Messaging\\Attachments\\", ""},
      {u"\\Windows\\Messaging\\readme.txt", "no identifier"},
      {MessageFile(0x0BADF00D), "no record"},
      {u"\\Windows\\Messaging\\Attachments\\0badf00d-" + Hex(kSampleMessageIds[0]) + u".att", "one of two paired"}};
  // The content carries the original identifier, so a file can still be recognised after the
  // import has renamed it.
  for (std::uint32_t id : kSampleMessageIds) files.push_back({MessageFile(id), "message " + ce::ToUtf8(Hex(id))});
  for (const SampleAttachment& a : kSampleAttachments) {
    files.push_back({AttachmentFile(a.message, a.attachment), "attachment " + ce::ToUtf8(Hex(a.attachment))});
  }
  device.Build(files);
  std::string error;
  ASSERT_TRUE(WriteSampleVolumes(&error)) << error;
  const DeviceState before = ReadDevice();

  // What a restore does to the mail store: new identifiers, files renamed after them.
  ASSERT_EQ(uvo::ExportMailStore(u"\\EmailBackup.vol"), 1);
  uvo::CreateIdTable();
  ASSERT_EQ(uvo::ImportMailStore(u"\\EmailBackup.vol"), 1);
  uvo::ReleaseIdentifierMap();
  ce::CEGUID idTable;
  // Mounting yields the volume's identifier, and the loop unmounts until the call fails, which
  // also drops mounts left over from the import. OPEN_EXISTING keeps this from creating a table
  // where there is none.
  if (ce::MountVolume(uvo::kIdTableVolumePath, &idTable, ce::OPEN_EXISTING)) {
    while (ce::UnmountVolume(idTable)) {
    }
  }
  DeviceState after = ReadDevice();
  // The newest message, first in its sort order: the sample's first message file.
  const std::u16string renamed = MessageFile(after.volumes.at(PathKey(uvo::kMailStorePath)).databases[1].records[0].oid);
  // These checks make sure that the import really renamed the file and left the one without a
  // record alone; otherwise the equal result below could come from plain name matching.
  ASSERT_NE(renamed, MessageFile(kSampleMessageIds[0]));
  ASSERT_TRUE(after.files.contains(PathKey(renamed)));
  ASSERT_FALSE(after.files.contains(PathKey(MessageFile(kSampleMessageIds[0])))) << "renamed";
  ASSERT_TRUE(after.files.contains(PathKey(MessageFile(0x0BADF00D))));

  auto diff = CompareStates(before, after);
  EXPECT_TRUE(Category(diff, "files").equal) << FormatDiff(diff, true);
  EXPECT_TRUE(Category(diff, "volume \\cemail.vol").equal) << FormatDiff(diff, true);

  // Compared by name, as without the mail store, the renamed files differ.
  DeviceState withoutMail = after;
  // Only the later state loses its mail store, which is enough: pairing needs the records of both
  // sides.
  withoutMail.volumes.erase(PathKey(uvo::kMailStorePath));
  EXPECT_FALSE(Category(CompareStates(before, withoutMail), "files").equal);

  // A message whose record has no counterpart any more (nothing refers to the
  // second message): its file compares by name.
  DeviceState editedRecord = before;
  for (RecordState& r : editedRecord.volumes.at(PathKey(uvo::kMailStorePath)).databases[1].records) {
    // The extra property leaves this record without an equal in the imported store. Its file then
    // shows up twice, the old name as removed and the new one as added.
    if (r.oid == kSampleMessageIds[1]) r.props.push_back(U32(0x0E09, 1));
  }
  diff = CompareStates(editedRecord, after);
  EXPECT_EQ(Category(diff, "files").summary, "1 added, 1 removed") << FormatDiff(diff, true);

  // A renamed file's content changed, a renamed attachment removed: both show,
  // the change under both names.
  device.Build({{renamed, "message edited"}});
  // The new name depends on identifiers given out by the import, so the attachment is found by its
  // content. The iterator points into after.files, which must stay unchanged while it is used.
  // Folders are skipped before anything is read.
  const auto attachment = std::ranges::find_if(after.files, [&](const auto& f) {
    return f.second.path.starts_with(u"\\Windows\\Messaging\\Attachments\\") &&
           (f.second.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           device.ReadFile(f.second.path) == "attachment 01020040";
  });
  ASSERT_NE(attachment, after.files.end());
  ASSERT_NE(attachment->first, PathKey(AttachmentFile(0x0102003D, 0x01020040))) << "renamed";
  ASSERT_TRUE(ce::DeleteFile(attachment->second.path));
  diff = CompareStates(before, ReadDevice());
  EXPECT_EQ(Category(diff, "files").summary, "1 removed, 1 changed") << FormatDiff(diff, true);
  const std::string verbose = FormatDiff(diff, true);
  // A changed file that was renamed is listed as "old as new". The removed attachment has no later
  // name, so it is listed under the old one alone.
  EXPECT_NE(verbose.find("  changed " + ce::ToUtf8(MessageFile(kSampleMessageIds[0])) + " as " + ce::ToUtf8(renamed) + "\n"),
            std::string::npos)
      << verbose;
  EXPECT_NE(verbose.find("  removed " + ce::ToUtf8(AttachmentFile(0x0102003D, 0x01020040)) + "\n"), std::string::npos)
      << verbose;
}

TEST(DeviceDiff, FilesRegistryAndDatabasesByCategory) {
  DeviceState a, b;
  // The digest stands in for the content and the size is fixed at 10, so a test entry changes by
  // digest or attributes alone. Keys come from PathKey, which lets \Same.txt and \same.TXT meet as
  // one file.
  auto file = [](std::u16string path, std::uint64_t digest, std::uint32_t attributes = 0x20, bool ram = true) {
    return std::pair{PathKey(path), FileState{path, attributes, 10, digest, ram}};
  };
  a.files = {file(u"\\Same.txt", 1), file(u"\\Gone.txt", 2), file(u"\\Edited.txt", 3), file(u"\\Hidden.txt", 4),
             file(u"\\Windows\\", 0, 0x10)};
  // Against the first state, Edited goes from digest 3 to 6 and counts as changed, while Hidden
  // keeps digest 4 and goes from 0x20 to 0x22, which counts under attributes only.
  b.files = {file(u"\\same.TXT", 1), file(u"\\New.txt", 5), file(u"\\Edited.txt", 6), file(u"\\Hidden.txt", 4, 0x22),
             file(u"\\Windows\\", 0, 0x10)};
  // Key and value names differ in case between the two images, and Software and Kept must still
  // match. That leaves Changed, Gone and New as the value differences, and Old and New as the key
  // differences.
  ce::host::RegistryImage ra{{{0x80000002, {{u"", {}}, {u"Software", {Dword(u"Kept", 1), Dword(u"Changed", 1), Dword(u"Gone", 1)}},
                                            {u"Software\\Old", {}}}}}};
  ce::host::RegistryImage rb{{{0x80000002, {{u"", {}}, {u"SOFTWARE", {Dword(u"kept", 1), Dword(u"Changed", 2), Dword(u"New", 1)}},
                                            {u"Software\\New", {}}}}}};
  a.registry = ra;
  b.registry = rb;
  a.volumes[PathKey(u"\\x.vol")] = {u"\\x.vol", {{uvo::test::DatabaseInfo(u"Kept", 1), {{7, {U32(1, 1)}}}},
                                                   {uvo::test::DatabaseInfo(u"Gone", 1), {}}},
                                    false, true};
  // The records carry identifiers 7 and 9 but the same property, so the database counts as changed
  // only because its type went from 1 to 2.
  b.volumes[PathKey(u"\\X.VOL")] = {u"\\X.VOL", {{uvo::test::DatabaseInfo(u"kept", 2), {{9, {U32(1, 1)}}}}}, false, true};
  b.volumes[PathKey(u"\\only.vol")] = {u"\\only.vol", {}, false, true};
  const auto diff = CompareStates(a, b);
  // One category for the files, one for each volume found on either side, and one for the
  // registry.
  ASSERT_EQ(diff.size(), 4u);
  EXPECT_EQ(FormatDiff(diff, false),
            "files: 1 added, 1 removed, 1 changed, 1 attributes\n"
            "volume \\only.vol: added\n"
            "volume \\x.vol: 1 databases removed, 1 databases changed\n"
            "registry: 1 keys added, 1 keys removed, 1 values added, 1 values removed, 1 values changed\n");
  const std::string verbose = FormatDiff(diff, true);
  for (const char* line : {"  added \\New.txt\n", "  removed \\Gone.txt\n", "  changed \\Edited.txt\n",
                           "  attributes \\Hidden.txt 0x20 -> 0x22\n", "  database removed \"Gone\"\n",
                           "  database changed \"Kept\" (type or sort orders)\n",
                           "  key added HKEY_LOCAL_MACHINE\\Software\\New\n",
                           "  key removed HKEY_LOCAL_MACHINE\\Software\\Old\n",
                           "  value changed HKEY_LOCAL_MACHINE\\Software \"Changed\"\n"}) {
    EXPECT_NE(verbose.find(line), std::string::npos) << line << verbose;
  }
  EXPECT_TRUE(std::ranges::all_of(CompareStates(a, a), [](const CategoryDiff& c) { return c.equal; }));
}

// The device is the first state and the backup the second, so "removed" means present on the
// device but absent from the backup. The same two states are compared under a narrow scope and a
// full one.
TEST(DeviceDiff, ABackupComparesOnlyWhatItCovers) {
  DeviceState device, backup;
  auto file = [](std::u16string path, bool ram = true) {
    return std::pair{PathKey(path), FileState{path, 0x20, 1, 1, ram}};
  };
  // The false flag marks files outside RAM. Under the full scope only ram.txt may be reported,
  // since a.doc is in the backup and the other two are not in RAM.
  device.files = {file(u"\\My Documents\\a.doc"), file(u"\\Windows\\rom.dll", false), file(u"\\Storage Card\\x", false),
                  file(u"\\Windows\\ram.txt")};
  device.volumes[PathKey(u"\\ReplStorVol")] = {
      u"\\ReplStorVol", {{uvo::test::DatabaseInfo(u"A", 1), {{1, {U32(1, 1)}}}}, {uvo::test::DatabaseInfo(u"LiveOnly", 1), {}}},
      false, true};
  device.volumes[PathKey(u"\\pim.vol")] = {u"\\pim.vol", {}, false, true};
  backup.scope = std::vector<std::u16string>{u"\\My Documents"};
  backup.files = {file(u"\\My Documents\\a.doc")};
  // The third member is true for this volume alone. With it, the database LiveOnly, which the
  // backup lacks, is not counted as removed, and the volume compares equal.
  backup.volumes[PathKey(u"\\ReplStorVol")] = {u"\\ReplStorVol", {{uvo::test::DatabaseInfo(u"A", 1), {{5, {U32(1, 1)}}}}},
                                               true, true};
  // Custom: only My Documents; the restore fills ReplStorVol database by database; no registry carried.
  auto diff = CompareStates(device, backup);
  EXPECT_EQ(FormatDiff(diff, false), "files: equal\nvolume \\ReplStorVol: equal\nregistry: not compared (not in the backup)\n");
  // Full: every RAM file and volume, never ROM files or cards.
  backup.scope = std::vector<std::u16string>{u"\\"};
  // The wider scope now takes in ram.txt and pim.vol, which the first comparison left out without
  // a word.
  diff = CompareStates(device, backup);
  EXPECT_EQ(FormatDiff(diff, true),
            "files: 1 removed\n  removed \\Windows\\ram.txt\nvolume \\pim.vol: removed\nvolume \\ReplStorVol: equal\n"
            "registry: not compared (not in the backup)\n");
}

}  // namespace
}  // namespace uvotool
