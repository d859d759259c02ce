/*
 * Saves a registry value, changes it, restores the file and looks at when the saved value returns,
 * once on a device with hives and once without. The host's record of flushed keys shows which path
 * a restore took. A second test makes both directions fail for other reasons.
 */
#include "transfer/registry_transfer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/kernel/device_control_host.h"
#include "platform/kernel/last_error.h"
#include "platform/registry/registry_host.h"
#include "tests/support/device_fixture.h"
#include "tools/uvo_device/sample_volumes.h"

namespace uvo {
namespace {

// Reads back the bytes as SetOwner stored them, one per character and with no terminator, so the
// result compares directly with the literal.
std::string Owner() {
  ce::HKEY key;
  std::vector<std::uint8_t> data;
  if (ce::RegOpenKeyEx(ce::HKEY_LOCAL_MACHINE, u"Ident", &key) != 0) return "missing";
  ce::RegQueryValueEx(key, u"Name", nullptr, &data);
  ce::RegCloseKey(key);
  return std::string(data.begin(), data.end());
}

// A failed ASSERT here returns from this helper only; the calling test runs on, already marked as
// failed.
void SetOwner(const char* name) {
  ce::HKEY key;
  ASSERT_EQ(ce::RegCreateKeyEx(ce::HKEY_LOCAL_MACHINE, u"Ident", &key, nullptr), 0);
  ASSERT_EQ(ce::RegSetValueEx(key, u"Name", ce::REG_SZ, std::vector<std::uint8_t>(name, name + strlen(name))), 0);
  ce::RegCloseKey(key);
}

TEST(RegistryTransfer, RoundTripsThroughBothMechanisms) {
  for (const bool hives : {true, false}) {
    SCOPED_TRACE(hives ? "hives" : "whole registry");
    ce::host::DeviceConfig config = test::TestDeviceConfig();
    config.registryHives = hives;
    test::TempDevice device(config);
    std::string error;
    ASSERT_TRUE(uvotool::WriteSampleRegistry(&error)) << error;
    SetOwner("Saved");
    ASSERT_EQ(SaveRegistry(u"\\RegBackUp.reg"), 1);
    SetOwner("Changed");
    // Forgets earlier flushes, so that the list checked below holds only those of the restore.
    ce::host::ClearFlushedRegistryKeys();
    ASSERT_EQ(RestoreRegistry(u"\\RegBackUp.reg"), 1);
    if (hives) {
      EXPECT_EQ(ce::host::FlushedRegistryKeys(),
                (std::vector<std::uint32_t>{0x80000000, 0x80000001, 0x80000002, 0x80000003}));
      // The old value must still be seen here; only the soft reset below puts the saved hive in
      // place.
      EXPECT_EQ(Owner(), "Changed") << "the hive is replaced at the next reset";
      ce::host::PerformSoftReset();
    } else {
      EXPECT_TRUE(ce::host::FlushedRegistryKeys().empty());
    }
    EXPECT_EQ(Owner(), "Saved");
  }
}

TEST(RegistryTransfer, FailuresOtherThanNotSupportedDoNotFallBack) {
  test::TempDevice device;
  EXPECT_EQ(SaveRegistry(u"\\No Folder\\RegBackUp.reg"), 0);
  EXPECT_EQ(ce::GetLastError(), ce::ERROR_PATH_NOT_FOUND);
  // A failed save must not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(device.root() / "fs" / "No Folder"));
  ce::host::ClearFlushedRegistryKeys();
  EXPECT_EQ(RestoreRegistry(u"\\missing.reg"), 0);
  // A restore that replaced nothing must not reach the flushes.
  EXPECT_TRUE(ce::host::FlushedRegistryKeys().empty());
}

}  // namespace
}  // namespace uvo
