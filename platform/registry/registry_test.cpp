/*
 * Runs the registry calls on temporary devices and compares what they return with what can be read
 * back afterwards. The fixture tests save to a file, change the registry, then restore or replace
 * it, using one summary string to compare the states before and after. A hive replacement takes
 * two steps, scheduling and then a soft reset, while a whole-registry restore acts at once.
 * Damaged files and devices without hives have to fail with a particular error code and leave
 * nothing behind.
 */
#include "platform/registry/registry_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/kernel/device_control_host.h"
#include "platform/kernel/last_error.h"
#include "tests/support/device_fixture.h"

namespace ce {
namespace {

using uvo::test::TempDevice;

// Little-endian, lowest byte first: 7 becomes 07 00 00 00.
std::vector<std::uint8_t> Dword(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// Opens the key if it exists and creates it with its parents otherwise. A failed ASSERT leaves
// only this helper, so the calling test goes on.
void Set(HKEY root, std::u16string_view path, std::u16string_view name, std::uint32_t type,
         std::vector<std::uint8_t> data) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(root, path, &key, nullptr), 0);
  ASSERT_EQ(RegSetValueEx(key, name, type, data), 0);
  RegCloseKey(key);
}

// The value's data, or "missing".
std::string Get(HKEY root, std::u16string_view path, std::u16string_view name) {
  HKEY key;
  // A missing key and a missing value give the same text, so callers cannot tell the two apart.
  if (RegOpenKeyEx(root, path, &key) != 0) return "missing";
  std::vector<std::uint8_t> data;
  std::uint32_t type = 0;
  const std::int32_t rc = RegQueryValueEx(key, name, &type, &data);
  RegCloseKey(key);
  if (rc != 0) return "missing";
  // The type comes first in decimal: a REG_SZ holding Anna reads "1:Anna", and a REG_DWORD of 1
  // reads "4:" followed by the raw bytes 01 00 00 00.
  return std::to_string(type) + ":" + std::string(data.begin(), data.end());
}

// One byte per character and no terminating zero, so Get returns the same readable text that was
// stored.
std::vector<std::uint8_t> Bytes(const char* text) { return std::vector<std::uint8_t>(text, text + strlen(text)); }

TEST(Registry, KeysAndValuesIgnoreCaseEnumerateAndDelete) {
  TempDevice device;
  HKEY key;
  std::uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Apps\\Notes", &key, &disposition), 0);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(RegSetValueEx(key, u"Size", REG_DWORD, Dword(7)), 0);
  ASSERT_EQ(RegSetValueEx(key, u"", REG_SZ, RegStringData(u"Notes")), 0);
  ASSERT_EQ(RegSetValueEx(key, u"SIZE", REG_DWORD, Dword(8)), 0) << "same value, other case";
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"software\\APPS\\notes", &key, &disposition), 0);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  ASSERT_EQ(RegEnumValue(key, 0, &name, &type, &data), 0);
  // The second write replaced the name's spelling along with the data, and the key still holds two
  // values, not three.
  EXPECT_EQ(name, u"SIZE");
  EXPECT_EQ(data, Dword(8));
  ASSERT_EQ(RegEnumValue(key, 1, &name, &type, &data), 0);
  EXPECT_EQ(RegEnumValue(key, 2, &name, &type, &data), ERROR_NO_MORE_REGISTRY_ITEMS);
  EXPECT_EQ(RegDeleteValue(key, u"size"), 0);
  EXPECT_EQ(RegQueryValueEx(key, u"Size", nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);

  Set(HKEY_LOCAL_MACHINE, u"Software\\Apps\\Alpha\\Deep", u"x", REG_SZ, Bytes("1"));
  HKEY apps;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Apps", &apps), 0);
  std::vector<std::u16string> names;
  for (std::uint32_t i = 0; RegEnumKeyEx(apps, i, &name) == 0; ++i) names.push_back(name);
  // Only direct children are listed, so Deep is absent; Alpha comes first although it was created
  // after Notes.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"Notes"}));

  HKEY deep;
  // This handle is opened before the deletion, to see what a handle to a removed key does.
  ASSERT_EQ(RegOpenKeyEx(apps, u"Alpha\\Deep", &deep), 0);
  EXPECT_EQ(RegDeleteKey(apps, u"ALPHA"), 0) << "deletes the whole subtree";
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Apps\\Alpha\\Deep", &key), ERROR_FILE_NOT_FOUND);
  // Clears the last error, so the check below proves that the failing call set it as well as
  // returning it.
  SetLastError(0);
  EXPECT_EQ(RegSetValueEx(deep, u"x", REG_SZ, Bytes("2")), ERROR_KEY_DELETED);
  EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(ERROR_KEY_DELETED));
  // An empty path names the root itself, which cannot be deleted.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyEx(HKEY{12345}, u"x", &key), ERROR_INVALID_HANDLE);
}

// Gives each test a fresh device with one known value under each of the four roots. The device is
// a member, so it exists before SetUp writes to it.
class RegistryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Set(HKEY_CLASSES_ROOT, u".txt", u"", REG_SZ, Bytes("txtfile"));
    Set(HKEY_CURRENT_USER, u"ControlPanel\\Owner", u"Name", REG_SZ, Bytes("Anna"));
    Set(HKEY_LOCAL_MACHINE, u"Ident", u"Name", REG_SZ, Bytes("Pocket_PC"));
    Set(HKEY_USERS, u".Default", u"n", REG_DWORD, Dword(1));
  }
  // Overwrites three of the values and adds a key; the added key shows whether loading a file also
  // removes what the file does not contain.
  void Change() {
    Set(HKEY_CLASSES_ROOT, u".txt", u"", REG_SZ, Bytes("changed"));
    Set(HKEY_CURRENT_USER, u"ControlPanel\\Owner", u"Name", REG_SZ, Bytes("Changed"));
    Set(HKEY_LOCAL_MACHINE, u"Ident", u"Name", REG_SZ, Bytes("Changed"));
    Set(HKEY_LOCAL_MACHINE, u"New\\Key", u"n", REG_DWORD, Dword(2));
  }
  // HKEY_USERS is left out, because Change does not touch it; a test that cares reads it
  // separately.
  std::string State() {
    return Get(HKEY_CLASSES_ROOT, u".txt", u"") + "|" + Get(HKEY_CURRENT_USER, u"ControlPanel\\Owner", u"Name") +
           "|" + Get(HKEY_LOCAL_MACHINE, u"Ident", u"Name") + "|" + Get(HKEY_LOCAL_MACHINE, u"New\\Key", u"n");
  }
  TempDevice device_;
};

TEST_F(RegistryFiles, HiveReplacementWaitsForTheSoftResetAndCoversTheSystemHive) {
  ASSERT_EQ(RegSaveKey(HKEY_LOCAL_MACHINE, u"\\hive.reg", nullptr), 0);
  Change();
  const std::string changed = State();
  // Only schedules the replacement; the soft reset below carries it out.
  ASSERT_EQ(RegReplaceKey(HKEY_LOCAL_MACHINE, u"", u"\\hive.reg", u""), 0);
  EXPECT_EQ(State(), changed) << "nothing changes before the reset";
  host::PerformSoftReset();
  EXPECT_EQ(State(), "1:txtfile|1:Changed|1:Pocket_PC|missing") << "the current user is not in the system hive";
  EXPECT_FALSE(host::ApplyPendingRegistryReplacement()) << "applied once";
}

TEST_F(RegistryFiles, WholeRegistrySaveAndRestoreCoverEveryRoot) {
  const std::string saved = State();
  ASSERT_TRUE(RegCopyFile(u"\\whole.reg"));
  Change();
  ASSERT_TRUE(RegRestoreFile(u"\\whole.reg"));
  EXPECT_EQ(State(), saved);
  // The explicit length is needed because the data contains zero bytes, at which a plain literal
  // would end.
  EXPECT_EQ(Get(HKEY_USERS, u".Default", u"n"), "4:" + std::string("\x01\0\0\0", 4));
}

TEST_F(RegistryFiles, DamagedOrMissingFilesChangeNothing) {
  ASSERT_TRUE(RegCopyFile(u"\\whole.reg"));
  const auto host = device_.root() / "fs" / "whole.reg";
  std::ifstream in(host, std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), {});
  Change();
  const std::string changed = State();
  // Half the file, 4000 zero bytes, an empty file, and the full file with the byte at offset 40
  // replaced, which keeps its length.
  const std::string damaged[] = {good.substr(0, good.size() / 2), std::string(4000, '\0'), "",
                                 good.substr(0, 40) + "X" + good.substr(41)};
  for (const std::string& content : damaged) {
    // The temporary stream is closed at the end of this statement, so the whole content is on disk
    // before the restore reads it.
    std::ofstream(host, std::ios::binary | std::ios::trunc) << content;
    SetLastError(0);
    EXPECT_FALSE(RegRestoreFile(u"\\whole.reg"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(RegReplaceKey(HKEY_LOCAL_MACHINE, u"", u"\\whole.reg", u""), ERROR_INVALID_DATA);
    EXPECT_FALSE(host::ApplyPendingRegistryReplacement()) << "nothing was scheduled";
    EXPECT_EQ(State(), changed);
  }
  EXPECT_FALSE(RegRestoreFile(u"\\missing.reg"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing folder gives a different error from the missing file above.
  EXPECT_EQ(RegSaveKey(HKEY_LOCAL_MACHINE, u"\\No Folder\\x.reg", nullptr), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(RegSaveKey(HKEY_CURRENT_USER, u"\\x.reg", nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(std::filesystem::exists(device_.root() / "fs" / "x.reg"));
}

TEST(Registry, WithoutHivesTheHiveCallsFailWith50) {
  host::DeviceConfig config = uvo::test::TestDeviceConfig();
  config.registryHives = false;
  TempDevice device(config);
  SetLastError(0);
  EXPECT_EQ(RegSaveKey(HKEY_CLASSES_ROOT, u"\\hive.reg", nullptr), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(std::filesystem::exists(device.root() / "fs" / "hive.reg"));
  // The whole-registry copy works without hives and supplies a valid file, so the refusal below is
  // due to the hives and not to the file.
  ASSERT_TRUE(RegCopyFile(u"\\hive.reg"));
  EXPECT_EQ(RegReplaceKey(HKEY_LOCAL_MACHINE, u"", u"\\hive.reg", u""), ERROR_NOT_SUPPORTED);
}

TEST(Registry, FlushesAreLoggedByRootInOrder) {
  TempDevice device;
  host::ClearFlushedRegistryKeys();
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A\\B", &key, nullptr), 0);
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), 0);
  EXPECT_EQ(RegFlushKey(key), 0);
  // The subkey A\B is logged as its root, HKEY_CURRENT_USER, and the order is that of the calls,
  // not of the numbers.
  EXPECT_EQ(host::FlushedRegistryKeys(), (std::vector<std::uint32_t>{0x80000002, 0x80000001}));
  host::ClearFlushedRegistryKeys();
  EXPECT_TRUE(host::FlushedRegistryKeys().empty());
}

}  // namespace
}  // namespace ce
