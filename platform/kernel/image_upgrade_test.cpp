#include "platform/kernel/image_upgrade.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/device_image.h"
#include "platform/kernel/file_objects.h"
#include "platform/kernel/files.h"
#include "platform/kernel/host_file_ops.h"
#include "tests/support/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using uvo::test::TempDevice;

constexpr std::uint64_t kMay2006 = 127'914'000'000'000'000ull;  // creation ticks, host time

// One object of a format 1 image: its host path below the image, the decimal
// texts format 1 stored (empty: none), and what the device must report.
struct OldObject {
  const char* host;
  const char* attributes;
  const char* creation;
  std::uint32_t expectedAttributes;
  std::optional<std::uint64_t> expectedCreation;  // none: the write time
};

const OldObject kObjects[] = {
    {"fs/plain.txt", "", "", ce::FILE_ATTRIBUTE_ARCHIVE, std::nullopt},
    {"fs/read-only.txt", "1", "127914000000000000", ce::FILE_ATTRIBUTE_READONLY, kMay2006},
    {"fs/normal.txt", "0", "", ce::FILE_ATTRIBUTE_NORMAL, std::nullopt},
    {"fs/Hidden", "2", "127914000000000001", ce::FILE_ATTRIBUTE_DIRECTORY | ce::FILE_ATTRIBUTE_HIDDEN, kMay2006 + 1},
    {"fs/Hidden/inner.txt", "", "127914000000000002", ce::FILE_ATTRIBUTE_ARCHIVE, kMay2006 + 2},
    {"fs/Hidden/Deep", "", "127914000000000003", ce::FILE_ATTRIBUTE_DIRECTORY, kMay2006 + 3},
    {"fs/Hidden/Deep/system.dat", "36", "", ce::FILE_ATTRIBUTE_SYSTEM | ce::FILE_ATTRIBUTE_ARCHIVE, std::nullopt},
    // Values format 1 could not read read as none, then and now.
    {"fs/damaged.txt", "x1", "12a", ce::FILE_ATTRIBUTE_ARCHIVE, std::nullopt},
    {"cards/Storage Card/card.txt", "33", "127914000000000004",
     ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_ARCHIVE, kMay2006 + 4},
    {"rom/Windows/rom.txt", "", "127914000000000005",
     ce::FILE_ATTRIBUTE_INROM | ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_SYSTEM |
         ce::FILE_ATTRIBUTE_ROMSTATICREF,
     kMay2006 + 5},
};
constexpr const char* kOldKeys[] = {"user.ce.attributes", "user.ce.ctime"};
// Host calls that change attributes: a record written and two removed per
// object that stored anything.
constexpr int kUpgradeChanges = 3 * 9;

// fs/a/b, rom/a/b and cards/a/b are all \a\b on the device.
std::u16string DevicePathOf(std::string_view host) {
  std::string path(host.substr(host.find('/')));
  for (char& c : path) c = c == '/' ? '\\' : c;
  return ce::FromUtf8(path);
}

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns the detached test device at root into a format 1 image holding kObjects.
void MakeFormat1Image(const fs::path& root) {
  for (const OldObject& o : kObjects) {
    const fs::path path = root / o.host;
    if (fs::path(o.host).has_extension()) {
      fs::create_directories(path.parent_path());
      std::ofstream(path) << o.host;
    } else {
      fs::create_directories(path);
    }
    const char* values[] = {o.attributes, o.creation};
    for (int i = 0; i < 2; ++i) {
      if (*values[i]) {
        ASSERT_EQ(::lsetxattr(path.c_str(), kOldKeys[i], values[i], std::strlen(values[i]), 0), 0);
      }
    }
  }
  // device.ini as format 1 wrote it: no [image] section.
  std::string ini = Slurp(root / "device.ini");
  ASSERT_EQ(ini.rfind("[image]\nformat=2\n\n", 0), 0u) << ini;
  std::ofstream(root / "device.ini", std::ios::binary | std::ios::trunc) << ini.substr(ini.find("[screen]"));
}

bool HasOldKeys(const fs::path& path) {
  char value[32];
  return ::lgetxattr(path.c_str(), kOldKeys[0], value, sizeof value) >= 0 ||
         ::lgetxattr(path.c_str(), kOldKeys[1], value, sizeof value) >= 0;
}

bool HasRecord(const fs::path& path) {
  char value[32];
  return ::lgetxattr(path.c_str(), ce::host::kObjectRecordKey, value, sizeof value) >= 0;
}

// The image at root is attached as format 2 and every object reads as it did.
void ExpectUpgraded(const fs::path& root) {
  std::string error;
  ASSERT_TRUE(ce::host::AttachDevice(root, &error)) << error;
  EXPECT_EQ(ce::host::CurrentConfig().imageFormat, ce::host::kImageFormat);
  EXPECT_EQ(Slurp(root / "device.ini").rfind("[image]\nformat=2\n", 0), 0u);
  for (const OldObject& o : kObjects) {
    SCOPED_TRACE(o.host);
    ce::FindData data;
    ASSERT_TRUE(ce::GetFileInformation(DevicePathOf(o.host), data));
    EXPECT_EQ(data.attributes, o.expectedAttributes);
    EXPECT_EQ(data.creationTime,
              o.expectedCreation ? ce::FileTime::FromTicks(*o.expectedCreation) : data.lastWriteTime);
    EXPECT_FALSE(HasOldKeys(root / o.host));
  }
}

// The image is attached with a clock offset of 0, so device times are host times.
ce::host::DeviceConfig Format1Config() {
  ce::host::DeviceConfig config = uvo::test::TestDeviceConfig();
  config.clockOffsetSeconds = 0;
  config.screenWidth = 320;
  config.screenHeight = 240;
  return config;
}

TEST(ImageUpgrade, AnImageWithoutAFormatIsBroughtToTheNewOneOnAttach) {
  TempDevice device(Format1Config());
  ce::host::DetachDevice();
  MakeFormat1Image(device.root());
  ExpectUpgraded(device.root());
  EXPECT_EQ(ce::host::CurrentConfig().screenWidth, 320) << "the rest of device.ini stays";
  // Attaching again finds nothing more to do.
  const std::string ini = Slurp(device.root() / "device.ini");
  ExpectUpgraded(device.root());
  EXPECT_EQ(Slurp(device.root() / "device.ini"), ini);
}

TEST(ImageUpgrade, ANewerFormatIsRefusedAndLeftAlone) {
  TempDevice device;
  ce::host::DetachDevice();
  std::string ini = Slurp(device.root() / "device.ini");
  ini.replace(0, std::string("[image]\nformat=2").size(), "[image]\nformat=3");
  std::ofstream(device.root() / "device.ini", std::ios::binary | std::ios::trunc) << ini;
  std::string error;
  EXPECT_FALSE(ce::host::AttachDevice(device.root(), &error));
  EXPECT_NE(error.find("the image is of format 3, newer than this program knows (2)"), std::string::npos) << error;
  EXPECT_EQ(Slurp(device.root() / "device.ini"), ini);
}

// The child half of the kill test: attaches the format 1 image named by the
// environment, killed by its host seam at the change named there.
std::atomic<int> changesLeft{0};
void KillWhenDue() {
  if (--changesLeft == 0) ::kill(::getpid(), SIGKILL);
}

TEST(ImageUpgradeChild, DISABLED_UpgradeUntilKilled) {
  const char* dir = std::getenv("UVO_TEST_DEVICE");
  const char* at = std::getenv("UVO_TEST_KILL_AT");
  if (dir == nullptr || at == nullptr) GTEST_SKIP();
  changesLeft = std::atoi(at);
  ce::host::HostFileOps ops = ce::host::RealHostFileOps();
  ops.setxattr = [](const char* path, const char* name, const void* value, std::size_t size, int flags) {
    KillWhenDue();
    return ce::host::RealHostFileOps().setxattr(path, name, value, size, flags);
  };
  ops.removexattr = [](const char* path, const char* name) {
    KillWhenDue();
    return ce::host::RealHostFileOps().removexattr(path, name);
  };
  ops.rename = [](const char* from, const char* to) {
    KillWhenDue();
    return ce::host::RealHostFileOps().rename(from, to);
  };
  ce::host::ScopedHostFileOps killing(ops);
  std::string error;
  ce::host::AttachDevice(dir, &error);
}

// An upgrade killed before any change, after a record was written but before
// the old values went, half way, at the last change and before device.ini
// names the new format: the next attach finishes it, and nothing is lost.
TEST(ImageUpgrade, AnUpgradeKilledAtAnyPointIsFinishedByTheNextAttach) {
  for (const int killAt : {1, 2, 3, kUpgradeChanges / 2, kUpgradeChanges, kUpgradeChanges + 1}) {
    SCOPED_TRACE(testing::Message() << "killed at change " << killAt);
    TempDevice device(Format1Config());
    ce::host::DetachDevice();
    MakeFormat1Image(device.root());
    const std::string oldIni = Slurp(device.root() / "device.ini");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("UVO_TEST_DEVICE", device.root().c_str(), 1);
      setenv("UVO_TEST_KILL_AT", std::to_string(killAt).c_str(), 1);
      execl("/proc/self/exe", "child", "--gtest_filter=ImageUpgradeChild.DISABLED_UpgradeUntilKilled",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(Slurp(device.root() / "device.ini"), oldIni) << "the old format until all is done";
    int upgraded = 0, left = 0;
    for (const OldObject& o : kObjects) {
      const fs::path path = device.root() / o.host;
      upgraded += HasRecord(path) && !HasOldKeys(path);
      left += HasOldKeys(path);
    }
    EXPECT_EQ(upgraded > 0, killAt > 3) << upgraded << " objects done";
    EXPECT_EQ(left > 0, killAt <= kUpgradeChanges) << left << " objects left";
    ExpectUpgraded(device.root());
  }
}

}  // namespace
