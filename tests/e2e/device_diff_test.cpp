// The comparison of device states behind uvo-device diff: volumes compared
// through what their identifiers point to, files, registry and what a backup
// covers.
#include "tools/uvo_device/device_diff.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "tests/support/device_fixture.h"
#include "tests/support/volume_fixture.h"
#include "tools/uvo_device/sample_volumes.h"
#include "transfer/identifier_table.h"
#include "transfer/mail_export.h"
#include "transfer/mail_import.h"

namespace uvotool {
namespace {

using uvo::test::U32;

ce::host::RegistryValueImage Dword(std::u16string name, std::uint8_t v) { return {std::move(name), 4, {v, 0, 0, 0}}; }

const CategoryDiff& Category(const std::vector<CategoryDiff>& diff, const std::string& name) {
  for (const CategoryDiff& c : diff) {
    if (c.name == name) return c;
  }
  throw std::runtime_error("no category " + name);
}

VolumeState ReadMailStore(const uvo::test::TempDevice& device) {
  VolumeState volume{uvo::kMailStorePath, {}, false, true};
  std::string error;
  EXPECT_TRUE(ReadVolumeFile(device.root() / "fs" / "cemail.vol", &volume, &error)) << error;
  return volume;
}

DeviceState WithVolume(VolumeState volume) {
  DeviceState state;
  state.volumes[PathKey(volume.path)] = std::move(volume);
  return state;
}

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
  ASSERT_NE(after.databases[1].records[0].oid, before.databases[1].records[0].oid) << "new identifiers";

  auto diff = CompareStates(WithVolume(before), WithVolume(after));
  EXPECT_TRUE(Category(diff, "volume \\cemail.vol").equal) << FormatDiff(diff, true);

  // The same store with one message moved to another folder: the reference
  // now points to a different record although every value is an identifier.
  VolumeState moved = after;
  auto& message = moved.databases[1].records[0].props;
  const std::uint32_t otherFolder = moved.databases[0].records[5].oid;
  std::ranges::replace_if(message, [](const ce::CEPROPVAL& p) { return p.propid == kTagFolder; }, U32(0x001A, otherFolder));
  diff = CompareStates(WithVolume(before), WithVolume(moved));
  const CategoryDiff& mail = Category(diff, "volume \\cemail.vol");
  EXPECT_FALSE(mail.equal);
  // The message, and the two records that point to it (a reply and its attachment).
  EXPECT_EQ(mail.summary, "3 records added, 3 records removed") << FormatDiff(diff, true);
  ASSERT_EQ(mail.details.size(), 6u);
  EXPECT_NE(FormatDiff(diff, true).find("\"pmailMsgs\": record removed {0x80010013 self, 0x001a0013 ->\"fldr2\""),
            std::string::npos)
      << FormatDiff(diff, true);

  // A plain value changed is a difference too; an identifier that names no record compares by value.
  VolumeState edited = after;
  edited.databases[2].records[0].props.push_back(U32(0x0E09, 0x12345678));
  VolumeState edited2 = after;
  edited2.databases[2].records[0].props.push_back(U32(0x0E09, 0x12345679));
  EXPECT_FALSE(Category(CompareStates(WithVolume(edited), WithVolume(edited2)), "volume \\cemail.vol").equal);
  EXPECT_TRUE(Category(CompareStates(WithVolume(edited), WithVolume(edited)), "volume \\cemail.vol").equal);
  uvo::ReleaseIdentifierMap();
}

TEST(DeviceDiff, FilesRegistryAndDatabasesByCategory) {
  DeviceState a, b;
  auto file = [](std::u16string path, std::uint64_t digest, std::uint32_t attributes = 0x20, bool ram = true) {
    return std::pair{PathKey(path), FileState{path, attributes, 10, digest, ram}};
  };
  a.files = {file(u"\\Same.txt", 1), file(u"\\Gone.txt", 2), file(u"\\Edited.txt", 3), file(u"\\Hidden.txt", 4),
             file(u"\\Windows\\", 0, 0x10)};
  b.files = {file(u"\\same.TXT", 1), file(u"\\New.txt", 5), file(u"\\Edited.txt", 6), file(u"\\Hidden.txt", 4, 0x22),
             file(u"\\Windows\\", 0, 0x10)};
  ce::host::RegistryImage ra{{{0x80000002, {{u"", {}}, {u"Software", {Dword(u"Kept", 1), Dword(u"Changed", 1), Dword(u"Gone", 1)}},
                                            {u"Software\\Old", {}}}}}};
  ce::host::RegistryImage rb{{{0x80000002, {{u"", {}}, {u"SOFTWARE", {Dword(u"kept", 1), Dword(u"Changed", 2), Dword(u"New", 1)}},
                                            {u"Software\\New", {}}}}}};
  a.registry = ra;
  b.registry = rb;
  a.volumes[PathKey(u"\\x.vol")] = {u"\\x.vol", {{uvo::test::DatabaseInfo(u"Kept", 1), {{7, {U32(1, 1)}}}},
                                                   {uvo::test::DatabaseInfo(u"Gone", 1), {}}},
                                    false, true};
  b.volumes[PathKey(u"\\X.VOL")] = {u"\\X.VOL", {{uvo::test::DatabaseInfo(u"kept", 2), {{9, {U32(1, 1)}}}}}, false, true};
  b.volumes[PathKey(u"\\only.vol")] = {u"\\only.vol", {}, false, true};
  const auto diff = CompareStates(a, b);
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

TEST(DeviceDiff, ABackupComparesOnlyWhatItCovers) {
  DeviceState device, backup;
  auto file = [](std::u16string path, bool ram = true) {
    return std::pair{PathKey(path), FileState{path, 0x20, 1, 1, ram}};
  };
  device.files = {file(u"\\My Documents\\a.doc"), file(u"\\Windows\\rom.dll", false), file(u"\\Storage Card\\x", false),
                  file(u"\\Windows\\ram.txt")};
  device.volumes[PathKey(u"\\ReplStorVol")] = {
      u"\\ReplStorVol", {{uvo::test::DatabaseInfo(u"A", 1), {{1, {U32(1, 1)}}}}, {uvo::test::DatabaseInfo(u"LiveOnly", 1), {}}},
      false, true};
  device.volumes[PathKey(u"\\pim.vol")] = {u"\\pim.vol", {}, false, true};
  backup.scope = std::vector<std::u16string>{u"\\My Documents"};
  backup.files = {file(u"\\My Documents\\a.doc")};
  backup.volumes[PathKey(u"\\ReplStorVol")] = {u"\\ReplStorVol", {{uvo::test::DatabaseInfo(u"A", 1), {{5, {U32(1, 1)}}}}},
                                               true, true};
  // Custom: only My Documents; the restore fills ReplStorVol database by database; no registry carried.
  auto diff = CompareStates(device, backup);
  EXPECT_EQ(FormatDiff(diff, false), "files: equal\nvolume \\ReplStorVol: equal\nregistry: not compared (not in the backup)\n");
  // Full: every RAM file and volume, never ROM files or cards.
  backup.scope = std::vector<std::u16string>{u"\\"};
  diff = CompareStates(device, backup);
  EXPECT_EQ(FormatDiff(diff, true),
            "files: 1 removed\n  removed \\Windows\\ram.txt\nvolume \\pim.vol: removed\nvolume \\ReplStorVol: equal\n"
            "registry: not compared (not in the backup)\n");
}

}  // namespace
}  // namespace uvotool
