/*
 * Exercises the device image from its text form up to its shared database. The configuration tests
 * work on strings alone; the others build a temporary device and then damage it, replace host
 * operations or open a second connection to it. Refusals are checked twice where it matters: the
 * call must fail with a telling reason, and the folder or the attached device must be as before.
 */
#include "platform/kernel/device_image.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/host_file_ops.h"
#include "tests/support/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using ce::host::DeviceConfig;
using uvo::test::TempDevice;

// A missing file reads as an empty string, so a comparison with expected text fails instead of
// throwing.
std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// DeviceConfig has no equality operator; comparing the formatted text covers each saved key and
// shows the difference in the failure message.
void ExpectSameConfig(const DeviceConfig& a, const DeviceConfig& b) {
  EXPECT_EQ(ce::host::FormatDeviceConfig(a), ce::host::FormatDeviceConfig(b));
}

TEST(DeviceConfigTest, RoundTripsAndTakesDefaultsForMissingKeys) {
  DeviceConfig config = uvo::test::TestDeviceConfig();
  config.screenWidth = 480;
  config.screenHeight = 640;
  config.dpi = 192;
  // 18e18 lies above the largest signed 64-bit number, about 9.22e18, and below the unsigned
  // limit, so it survives only if capacities are unsigned throughout. The accented name checks the
  // way through UTF-8.
  config.cards = {{u"Storage Card", 0}, {u"Carte m\u00e9moire", 18'000'000'000'000'000'000ull}};
  config.heldOpenFiles = {u"\\cemail.vol", u"\\Windows\\x y.vol"};
  config.registryHives = false;
  // 7305 days, about twenty years back, to show that a negative offset survives.
  config.clockOffsetSeconds = -631'152'000;
  config.ramCapacityBytes = 64 << 20;
  std::string error;
  const auto parsed = ce::host::ParseDeviceConfig(ce::host::FormatDeviceConfig(config), &error);
  ASSERT_TRUE(parsed) << error;
  ExpectSameConfig(*parsed, config);

  // Also covers Windows line ends, blanks around '=' and a comment line.
  const auto sparse = ce::host::ParseDeviceConfig("; a comment\r\n[screen]\r\nwidth = 320\r\n", &error);
  ASSERT_TRUE(sparse) << error;
  DeviceConfig expected;
  expected.imageFormat = 1;  // an image older than the format key
  expected.cards.clear();
  expected.screenWidth = 320;
  ExpectSameConfig(*sparse, expected);
  // A key with an empty value clears the list, unlike a missing key, which keeps the default
  // files.
  const auto none = ce::host::ParseDeviceConfig("[system]\nheld_open=\n", &error);
  ASSERT_TRUE(none) << error;
  EXPECT_TRUE(none->heldOpenFiles.empty());
}

TEST(DeviceConfigTest, RefusesDamagedOrHostileText) {
  struct Row {
    std::string text;
    std::string reason;  // a part of the error message
  };
  // Several rows sit just past a limit: 10 is under the smallest screen of 64, and the card
  // capacity is one more than 64 bits hold. The clock offset fits its type but exceeds the
  // permitted 12,648,960,000 seconds. In the format 3 row the format must be reported before the
  // unknown key. The NUL row passes its length, since a plain literal would end at the NUL. The
  // last row is one long comment line, so only its size can get it refused.
  const Row rows[] = {
      {"[screen]\nwidth=99999999999999999999999\n", "invalid value"},
      {"[screen]\nwidth=-240\n", "invalid value"},
      {"[screen]\nwidth=10\n", "invalid value"},
      {"[screen]\nheight=320x\n", "invalid value"},
      {"[screen]\ndpi=\n", "invalid value"},
      {"[screen]\nwidth=240\nwidth=240\n", "given twice"},
      {"[screen]\n[screen]\n", "given twice"},
      {"width=240\n", "outside a section"},
      {"[screen\nwidth=240\n", "unterminated"},
      {"[display]\n", "unknown section"},
      {"[screen]\ncolour=1\n", "unknown key"},
      {"[screen]\njust text\n", "key=value"},
      {"[card ]\n", "invalid storage card name"},
      {"[card ..]\n", "invalid storage card name"},
      {"[card a\\b]\n", "invalid storage card name"},
      {"[card ../../etc]\n", "invalid storage card name"},
      {"[card \xff\xfe]\n", "invalid storage card name"},
      {"[card SD]\n[card sd]\n", "given twice"},
      {"[card SD]\ncapacity=18446744073709551616\n", "invalid value"},
      {"[system]\nheld_open=\\..\\device.ini\n", "invalid value"},
      {"[system]\nheld_open=\\a|\\b*\n", "invalid value"},
      {"[system]\nregistry_hives=2\n", "invalid value"},
      {"[system]\nclock_offset=9223372036854775807\n", "invalid value"},
      {"[image]\nformat=0\n", "invalid value"},
      {"[image]\nformat=3\n[screen]\ncolour=1\n", "the image is of format 3, newer than this program knows (2)"},
      {std::string("[screen]\nwidth=2\0 40\n", 20), "NUL"},
      {std::string(2 << 20, ';'), "too large"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // Shortened to 60 characters because the last row is two megabytes long.
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << rows[i].text.substr(0, 60));
    std::string error;
    EXPECT_FALSE(ce::host::ParseDeviceConfig(rows[i].text, &error));
    EXPECT_NE(error.find(rows[i].reason), std::string::npos) << error;
  }
}

TEST(DeviceImageTest, CreatesTheLayoutAndRefusesToOverwrite) {
  TempDevice device;
  const fs::path& root = device.root();
  for (const char* part : {"device.ini", "fs", "rom", "cards/Storage Card", "state/device.db"}) {
    EXPECT_TRUE(fs::exists(root / part)) << part;
  }
  std::string error;
  // The folder made by the fixture is already filled, so this must stop before touching it.
  EXPECT_FALSE(ce::host::CreateDeviceImage(root, uvo::test::TestDeviceConfig(), &error));
  EXPECT_NE(error.find("not empty"), std::string::npos) << error;

  DeviceConfig bad = uvo::test::TestDeviceConfig();
  bad.cards = {{u"a\\b", 0}};
  // A sibling folder that does not exist yet. It must still be absent after each refusal, which
  // proves that the configuration is checked before the first folder is made.
  const fs::path other = root.parent_path() / (root.filename().string() + "-bad");
  EXPECT_FALSE(ce::host::CreateDeviceImage(other, bad, &error));
  EXPECT_FALSE(fs::exists(other));
  bad.cards = {{u" SD", 0}};  // would read back as "SD"
  EXPECT_FALSE(ce::host::CreateDeviceImage(other, bad, &error));
  EXPECT_FALSE(fs::exists(other));
}

TEST(DeviceImageTest, ADamagedImageIsRefusedAndLeftAlone) {
  TempDevice device;
  const fs::path& root = device.root();
  const std::string damaged = "[screen]\nwidth=eleventy\n";
  {
    std::ofstream(root / "device.ini", std::ios::binary) << damaged;
  }
  fs::remove_all(root / "fs");
  std::string error;
  EXPECT_FALSE(ce::host::AttachDevice(root, &error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  EXPECT_EQ(Slurp(root / "device.ini"), damaged);
  EXPECT_FALSE(fs::exists(root / "fs"));
  EXPECT_EQ(ce::host::DeviceRoot(), root);  // the attached device stays attached

  // The state folder exists but holds no device.ini, which gives a different reason than a damaged
  // one.
  EXPECT_FALSE(ce::host::AttachDevice(root / "state", &error));
  EXPECT_NE(error.find("no device image"), std::string::npos) << error;
}

// A host file system without extended attributes would lose every file's
// attributes and creation time without a word: such a device is refused, and
// a store that fails anyway is reported.
TEST(DeviceImageTest, AHostWithoutExtendedAttributesIsRefused) {
  TempDevice device;
  // Created while the host's real operations are still in use, so that only the change of
  // attributes below meets the failing ones.
  ASSERT_TRUE(ce::CreateDirectory(u"\\Docs"));
  ce::host::HostFileOps ops = ce::host::RealHostFileOps();
  ops.getxattr = [](const char*, const char*, void*, std::size_t) -> ssize_t {
    errno = ENOTSUP;
    return -1;
  };
  ops.setxattr = [](const char*, const char*, const void*, std::size_t, int) {
    errno = ENOTSUP;
    return -1;
  };
  // Declared after the device and so destroyed before it: the fixture is torn down with the
  // replacement already gone.
  ce::host::ScopedHostFileOps noAttributes(ops);
  EXPECT_FALSE(ce::SetFileAttributes(u"\\Docs", ce::FILE_ATTRIBUTE_READONLY)) << "never dropped silently";

  std::string error;
  const fs::path other = device.root().parent_path() / (device.root().filename().string() + "-noxattr");
  EXPECT_FALSE(ce::host::CreateDeviceImage(other, uvo::test::TestDeviceConfig(), &error));
  EXPECT_NE(error.find("extended attributes"), std::string::npos) << error;
  // The attribute check needs folders to test, so the refused creation leaves some behind.
  fs::remove_all(other);

  EXPECT_FALSE(ce::host::AttachDevice(device.root(), &error));
  EXPECT_NE(error.find("extended attributes"), std::string::npos) << error;
  EXPECT_NE(error.find(device.root().string()), std::string::npos) << "names the folder: " << error;
}

TEST(DeviceImageTest, SavedConfigSurvivesReattaching) {
  TempDevice device;
  // A copy, since CurrentConfig returns a reference into the attached device, which the second
  // attach destroys.
  DeviceConfig config = ce::host::CurrentConfig();
  config.clockOffsetSeconds = 3600;
  config.cards.push_back({u"SD", 1 << 20});
  std::string error;
  ASSERT_TRUE(ce::host::SaveConfig(config, &error)) << error;
  ASSERT_TRUE(ce::host::AttachDevice(device.root(), &error)) << error;
  ExpectSameConfig(ce::host::CurrentConfig(), config);
  EXPECT_TRUE(fs::is_directory(device.root() / "cards" / "SD"));  // a new card gets its folder on attach

  // A width of 1 is below the minimum of 64, so the configuration would not parse again. The
  // refusal must leave the one in memory unchanged as well.
  config.screenWidth = 1;
  EXPECT_FALSE(ce::host::SaveConfig(config, &error));
  EXPECT_EQ(ce::host::CurrentConfig().screenWidth, 240);
}

TEST(DeviceImageTest, AProgramFindsItsDevice) {
  TempDevice device;
  const fs::path program = device.root() / "fs" / "Program Files" / "UVO" / "UVOBackup.exe";
  const char* saved = std::getenv("UVO_DEVICE");
  // Copied because changing the environment may invalidate the pointer that getenv returned.
  const std::string savedValue = saved ? saved : "";
  ::unsetenv("UVO_DEVICE");
  EXPECT_EQ(ce::host::FindDeviceForProgram(program), device.root());
  // This puts a device.ini into fs/, which the search passes on its way up. It must go on, because
  // fs/ has no fs/ and state/ folders of its own.
  device.Build({{u"\\device.ini", "a device file of that name"}});
  EXPECT_EQ(ce::host::FindDeviceForProgram(program), device.root());
  EXPECT_EQ(ce::host::FindDeviceForProgram(device.root().parent_path() / "elsewhere" / "x"), std::nullopt);
  ::setenv("UVO_DEVICE", "/some/device", 1);
  // The variable's folder need not exist; it is returned as given, ahead of the image that the
  // search would find.
  EXPECT_EQ(ce::host::FindDeviceForProgram(program), fs::path("/some/device"));
  if (saved) {
    ::setenv("UVO_DEVICE", savedValue.c_str(), 1);
  } else {
    ::unsetenv("UVO_DEVICE");
  }
}

// Gives -1 when the query fails, so a missing table is not mistaken for an empty one. The table
// name is pasted into the SQL, as a parameter cannot stand for a table.
int Count(sqlite3* db, const char* table) {
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("SELECT count(*) FROM ") + table;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return -1;
  const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  return n;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

TEST(StateDatabaseTest, EachCallIsOneTransaction) {
  TempDevice device;
  // The device is already attached, so the table is created at once. The registration outlasts
  // this test, and devices attached later in the same process get the table as well.
  ce::host::RegisterStateSchema("CREATE TABLE IF NOT EXISTS kernel_test_log(n INTEGER)");
  EXPECT_FALSE(ce::host::WithStateDatabase([](sqlite3* db) {
    Exec(db, "INSERT INTO kernel_test_log VALUES(1)");
    return false;
  }));
  EXPECT_TRUE(ce::host::WithStateDatabase([](sqlite3* db) {
    // Zero rows: the insert of the first call was rolled back when its callback returned false.
    EXPECT_EQ(Count(db, "kernel_test_log"), 0);
    Exec(db, "INSERT INTO kernel_test_log VALUES(2)");
    // A nested call that fails undoes only its own work.
    EXPECT_FALSE(ce::host::WithStateDatabase([](sqlite3* inner) {
      Exec(inner, "INSERT INTO kernel_test_log VALUES(3)");
      return false;
    }));
    // Only the row with 2 is left; the savepoint took back the row with 3 without ending the outer
    // transaction.
    EXPECT_EQ(Count(db, "kernel_test_log"), 1);
    // Also shows that the built-in processes table exists, since a missing one would count as -1.
    return Count(db, "processes") == 0;
  }));
}

TEST(StateDatabaseTest, AnotherProgramWritesAtTheSameTime) {
  TempDevice device;
  ce::host::RegisterStateSchema("CREATE TABLE IF NOT EXISTS kernel_test_log(n INTEGER)");
  constexpr int kRows = 40;
  // The other program: its own connection to the same database.
  std::thread other([path = device.root() / "state" / "device.db"] {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Without a timeout this connection would fail at once whenever the test thread holds the
    // write lock.
    sqlite3_busy_timeout(db, 30000);
    for (int i = 0; i < kRows; ++i) {
      EXPECT_TRUE(Exec(db, "BEGIN IMMEDIATE; INSERT INTO kernel_test_log VALUES(1); COMMIT;"));
    }
    sqlite3_close(db);
  });
  for (int i = 0; i < kRows; ++i) {
    EXPECT_TRUE(ce::host::WithStateDatabase([](sqlite3* db) { return Exec(db, "INSERT INTO kernel_test_log VALUES(2)"); }));
  }
  // Waits for the other connection's last commit, so the count below is final.
  other.join();
  ce::host::WithStateDatabase([&](sqlite3* db) {
    // 40 rows from each side make 80; a smaller count would mean that a write was lost while the
    // two competed for the lock.
    EXPECT_EQ(Count(db, "kernel_test_log"), 2 * kRows);
    return true;
  });
}

}  // namespace
