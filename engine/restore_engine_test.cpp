#include "engine/restore_engine.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/backup_file.h"
#include "archive/progress_controls.h"
#include "archive/zip_test_support.h"
#include "dialogkit/dialog_kit.h"
#include "engine/backup_engine.h"
#include "engine/progress_recording_test_support.h"
#include "engine/restore_steps.h"
#include "platform/kernel/device_control_host.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files_host.h"
#include "platform/kernel/host_file_ops.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/message_queue_host.h"
#include "shared/program_state.h"
#include "tests/support/device_fixture.h"
#include "tests/support/run_command.h"
#include "tools/uvo_device/sample_volumes.h"

namespace uvo {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::ProgressEvents;
using test::Quote;
using test::TaskbarEnabled;
using Events = std::vector<std::string>;

constexpr char16_t kProgram[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";
constexpr char16_t kBackup[] = u"\\My Documents\\BackUp2006_5_14.exe";
constexpr char16_t kQuestion[] = u"Restore cannot be canceled. Do you want to proceed? ";

int gAnswerToQuestion = ce::IDYES;

std::intptr_t RecordingRestoreProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam) {
  if (message == ce::WM_INITDIALOG) {
    test::RecordProgressControls(page, kRestoreProgressBarId, kRestorePercentLabelId, kRestoreStatusTextId);
  }
  return RestoreProgressProc(page, message, wParam, lParam);
}

std::size_t ResetCount() {
  std::vector<ce::host::SoftResetRecord> resets;
  EXPECT_TRUE(ce::host::ListSoftResets(resets));
  return resets.size();
}

std::string Uvo(const std::string& arguments) { return std::string(UVO_DEVICE_BIN) + " " + arguments; }

// Host calls that end the process abruptly, as a killed program ends, when
// gKillAt says so of the host path they write or rename to.
std::function<bool(std::string_view path)> gKillAt;

std::string HostPathOfDescriptor(int fd) {
  std::error_code ec;
  const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? std::string() : path.string();
}

int KillingRename(const char* from, const char* to) {
  const int result = ce::host::RealHostFileOps().rename(from, to);
  if (gKillAt && gKillAt(to)) _exit(9);
  return result;
}

ssize_t KillingWrite(int fd, const void* data, std::size_t size) {
  if (gKillAt && gKillAt(HostPathOfDescriptor(fd))) _exit(9);
  return ce::host::RealHostFileOps().write(fd, data, size);
}

// Host reads, writes and renames that fail, as on a failing medium, when
// gFailAt says so of the host path they read, write or rename to, from the
// put-back steps on (the extraction before them goes through).
std::function<bool(std::string_view path)> gFailAt;
std::atomic<bool> gPuttingBack = false;

bool FailsAt(std::string_view path) { return gPuttingBack && gFailAt && gFailAt(path); }

ssize_t FailingRead(int fd, void* data, std::size_t size) {
  if (FailsAt(HostPathOfDescriptor(fd))) {
    errno = EIO;
    return -1;
  }
  return ce::host::RealHostFileOps().read(fd, data, size);
}

ssize_t FailingWrite(int fd, const void* data, std::size_t size) {
  if (FailsAt(HostPathOfDescriptor(fd))) {
    errno = ENOSPC;
    return -1;
  }
  return ce::host::RealHostFileOps().write(fd, data, size);
}

int FailingRename(const char* from, const char* to) {
  if (FailsAt(to)) {
    errno = EIO;
    return -1;
  }
  return ce::host::RealHostFileOps().rename(from, to);
}

class RestoreEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.reset();
    device_ = std::make_unique<test::TempDevice>();
    std::string error;
    ASSERT_TRUE(uvotool::WriteSampleVolumes(&error)) << error;
    ASSERT_TRUE(uvotool::WriteSampleRegistry(&error)) << error;
    device_->Build({{kProgram, "\x7f" "ELF the program's own bytes"},
                    {u"\\My Documents\\a.doc", "alpha"},
                    {u"\\My Documents\\Personal\\b.xls", "beta"},
                    {u"\\Windows\\Messaging\\Inbox\\m1.txt", "message one"}});
    ce::host::SetModuleFileName(kProgram);
    ce::host::ResetThreadQueue();
    ce::host::ClearShownMessageBoxes();
    gAnswerToQuestion = ce::IDYES;
    // The restore's question as the test says, No to the backup's restart question, OK to any other box.
    ce::host::SetMessageBoxAnswerer([](const ce::host::MessageBoxRecord& box) {
      if (box.text == kQuestion) return gAnswerToQuestion;
      return (box.flags & 0xF) == ce::MB_YESNO ? ce::IDNO : ce::IDOK;
    });
    Mivo_InitApp(ce::GetProgramModule(), nullptr);
    test::ClearProgressRecording();
    gKillAt = nullptr;
  }
  void TearDown() override {
    ce::host::SetMessageBoxAnswerer(nullptr);
    ce::host::ResetThreadQueue();
    test::OnProgressEvent = nullptr;
    if (!ce::host::IsDeviceAttached()) {
      std::string error;
      ce::host::AttachDevice(device_->root(), &error);
    }
    device_.reset();
    for (const fs::path& folder : kept_) fs::remove_all(folder);
  }

  // Makes a backup into \My Documents through the backup engine; the running
  // program is then that backup executable.
  void MakeBackup(std::int32_t mode, CategorySelection categories = {}) {
    BackupMode = mode;
    Categories = categories;
    TargetFolder = u"\\My Documents";
    BackupFileName = u"BackUp2006_5_14.exe";
    MivoDialgoBox(ce::GetProgramModule(), u"IDD_PROCESS", {}, BackupProgressProc);
    ASSERT_TRUE(Exists(kBackup));
    ce::host::ResetThreadQueue();
    ce::host::ClearShownMessageBoxes();
    ce::host::SetModuleFileName(kBackup);
  }

  // The device's changes after its backup: a document deleted, one edited, one
  // added, the PIM volume overwritten.
  void ChangeDevice() {
    ASSERT_TRUE(ce::DeleteFile(u"\\My Documents\\a.doc"));
    device_->Build({{u"\\My Documents\\Personal\\b.xls", "changed"},
                    {u"\\My Documents\\new.txt", "after the backup"},
                    {u"\\pim.vol", "not the volume of the backup"}});
  }

  // A host folder of the test's own, removed at the end.
  fs::path Folder(const std::string& name) {
    const fs::path folder = device_->root().parent_path() / (device_->root().filename().string() + "-" + name);
    fs::remove_all(folder);
    kept_.push_back(folder);
    return folder;
  }

  fs::path CopyDevice(const std::string& name) {
    const fs::path copy = Folder(name);
    const test::CommandResult copied = test::RunShell(Uvo("copy " + Quote(device_->root()) + " " + Quote(copy)));
    EXPECT_EQ(copied.status, 0) << copied.output;
    return copy;
  }

  // Runs the restore dialog until the device resets (in a child process, as
  // the reset ends the program); returns what its controls showed and the
  // milliseconds between "100%" and the reset.
  Events RestoreToReset(long* resetDelay = nullptr) {
    const fs::path log = Folder("events");
    EXPECT_EXIT(
        {
          ce::host::AddSoftResetAction([log] {
            std::ofstream out(log);
            for (const std::string& event : ProgressEvents) out << event << '\n';
          });
          auto hundred = std::chrono::steady_clock::now();
          test::OnProgressEvent = [&hundred](const std::string& event) {
            if (event == "bar 100") hundred = std::chrono::steady_clock::now();
          };
          ce::host::AddSoftResetAction([log, &hundred] {
            const auto waited = std::chrono::steady_clock::now() - hundred;
            std::ofstream(log, std::ios::app)
                << "waited " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << '\n';
          });
          MivoDialgoBox(ce::GetProgramModule(), u"IDD_SFX", {}, RecordingRestoreProc);
          std::_Exit(1);
        },
        ::testing::ExitedWithCode(ce::host::kDeviceResetExitStatus), "");
    Events events;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("waited ")) {
        if (resetDelay) *resetDelay = std::stol(line.substr(7));
      } else {
        events.push_back(line);
      }
    }
    return events;
  }

  // Runs the restore dialog until the device resets, in a child process, with
  // the host calls of the put-back steps that failAt names failing; returns
  // the "UVO Backup" boxes it showed.
  std::vector<std::string> RestoreToResetFailing(std::function<bool(std::string_view path)> failAt) {
    const fs::path log = Folder("boxes");
    EXPECT_EXIT(
        {
          ce::host::AddSoftResetAction([log] {
            std::ofstream out(log);
            for (const auto& box : ce::host::ShownMessageBoxes()) {
              if (box.caption == u"UVO Backup") out << ce::ToUtf8(box.text) << '\0';
            }
          });
          gFailAt = failAt;
          test::OnProgressEvent = [](const std::string& event) {
            if (event == "status Restoring the System Data.....") gPuttingBack = true;
          };
          ce::host::HostFileOps failing = ce::host::RealHostFileOps();
          failing.read = FailingRead;
          failing.write = FailingWrite;
          failing.rename = FailingRename;
          ce::host::ScopedHostFileOps ops(failing);
          MivoDialgoBox(ce::GetProgramModule(), u"IDD_SFX", {}, RecordingRestoreProc);
          std::_Exit(1);
        },
        ::testing::ExitedWithCode(ce::host::kDeviceResetExitStatus), "");
    std::vector<std::string> boxes;
    std::ifstream in(log);
    for (std::string box; std::getline(in, box, '\0');) boxes.push_back(box);
    return boxes;
  }

  // Runs a restore that ends without a reset (declined, or refused by its check).
  void RestoreWithoutReset() {
    MivoDialgoBox(ce::GetProgramModule(), u"IDD_SFX", {}, RecordingRestoreProc);
    EXPECT_TRUE(ce::IsQuitPending());
    EXPECT_EQ(ce::QuitExitCode(), 0);
    EXPECT_TRUE(TaskbarEnabled());
    EXPECT_EQ(ResetCount(), 0u);
  }

  // uvo-device diff of two devices, verbose; status 0 when equal.
  static test::CommandResult Diff(const fs::path& a, const fs::path& b) {
    return test::RunShell(Uvo("diff " + Quote(a) + " " + Quote(b) + " --verbose"));
  }

  // The devices are equal but for the paths allowed (added, changed or removed in b).
  static void ExpectEqualBut(const fs::path& a, const fs::path& b, std::vector<std::string> allowed) {
    const test::CommandResult diff = Diff(a, b);
    std::istringstream lines(diff.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.starts_with("files:") || line.ends_with(": equal")) continue;
      std::string path;
      for (const char* kind : {"  added ", "  changed ", "  removed "}) {
        if (line.starts_with(kind)) path = line.substr(std::string_view(kind).size());
      }
      for (const char* end : {": added", ": removed"}) {
        if (line.starts_with("volume ") && line.ends_with(end)) path = line.substr(7, line.size() - 7 - std::string_view(end).size());
      }
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), path), allowed.end()) << line << "\n" << diff.output;
    }
    EXPECT_NE(diff.output.find("registry: equal"), std::string::npos) << diff.output;
  }

  // The device equals the one at backup time but for what a restore leaves by
  // design: files made after the backup, the set-aside volumes and the
  // identifier table (with its journal, open when the device reset).
  static void ExpectAsBackedUp(const fs::path& atBackup, const fs::path& device, std::vector<std::string> byDesign) {
    byDesign.insert(byDesign.end(), {"\\Windows\\UVOTemp.vol", "\\Windows\\UVOTemp.vol-journal",
                                                     "\\mxip_initdb.volc", "\\backuptemp.vol"});
    ExpectEqualBut(atBackup, device, byDesign);
  }

  std::unique_ptr<test::TempDevice> device_;
  std::vector<fs::path> kept_;
};

TEST_F(RestoreEngineTest, AFullRestoreShowsItsProgressPutsEveryPieceBackAndResets) {
  MakeBackup(kFullBackup);
  const fs::path atBackup = CopyDevice("at-backup");
  const std::string pim = device_->ReadFile(u"\\pim.vol");
  const std::string initDb = device_->ReadFile(u"\\mxip_initdb.vol");
  ChangeDevice();
  device_->Build({{kPimSetAside, "an earlier restore's leftover"}});

  long waited = 0;
  const Events events = RestoreToReset(&waited);

  // The opening, the check, the preparation and the worker's start exactly; the extraction's
  // entries rising from 3; then the put-back steps and the reset.
  const Events opening = {"label 1%", "status Checking the backup...... 0%"};
  ASSERT_GE(events.size(), 10u);
  EXPECT_EQ(Events(events.begin(), events.begin() + 1), Events(opening.begin(), opening.begin() + 1));
  auto at = [&](const std::string& event) { return std::find(events.begin(), events.end(), event) - events.begin(); };
  const auto initialize = at("status Initialize The Restoring......");
  ASSERT_LT(initialize, static_cast<std::ptrdiff_t>(events.size()));
  EXPECT_EQ(events[1], "status Checking the backup......");
  for (auto i = 2; i < initialize; ++i) EXPECT_TRUE(events[i].starts_with("status Checking the backup...... ")) << events[i];
  EXPECT_EQ(events[initialize - 1], "status Checking the backup...... 100%");
  const Events preparing = {"status Initialize The Restoring......", "bar 2", "label 2%",
                            "status Restoring the files......", "bar 3", "label 3%"};
  EXPECT_EQ(Events(events.begin() + initialize, events.begin() + initialize + preparing.size()), preparing);
  const Events closing = {"label 92%", "bar 92", "status Restoring the System Data.....", "bar 96", "label 96%",
                          "status Reset.....", "label 100%", "bar 100"};
  ASSERT_GE(events.size(), initialize + preparing.size() + closing.size());
  EXPECT_EQ(Events(events.end() - closing.size(), events.end()), closing);
  int last = 3;
  for (auto i = initialize + preparing.size(); i < events.size() - closing.size(); i += 2) {
    const int bar = std::stoi(events[i].substr(4));
    EXPECT_GE(bar, last);
    EXPECT_LT(bar, 90);
    EXPECT_EQ(events[i + 1], "label " + std::to_string(bar) + "%");
    last = bar;
  }
  EXPECT_GT(last, 80);
  EXPECT_GE(waited, 500);

  EXPECT_EQ(ResetCount(), 1u);
  EXPECT_TRUE(test::SameBytes(device_->ReadFile(u"\\pim.vol"), pim));
  EXPECT_TRUE(test::SameBytes(device_->ReadFile(kInitDbSetAside), initDb));
  EXPECT_EQ(device_->ReadFile(u"\\My Documents\\a.doc"), "alpha");
  EXPECT_EQ(device_->ReadFile(u"\\My Documents\\Personal\\b.xls"), "beta");
  for (std::u16string_view gone : {u"\\pim.volc", u"\\UVO_backup_temp", u"\\EmailBackup.vol", u"\\notifyBackup.vol",
                                   u"\\systemBackup.vol", u"\\langBackup.vol", u"\\RegBackUp.reg", u"\\UVORestore.ini",
                                   u"\\mailbackup.ini"}) {
    EXPECT_FALSE(Exists(gone)) << ce::ToUtf8(gone);
  }
  ExpectAsBackedUp(atBackup, device_->root(), {"\\My Documents\\new.txt"});
}

// Declining changes nothing but the leftovers of an earlier restore, which the opening removes.
TEST_F(RestoreEngineTest, DecliningRemovesOnlyTheLeftoversAndEndsTheProgram) {
  MakeBackup(kFullBackup);
  device_->Build({{kPimSetAside, "left over"}, {kInitDbSetAside, "left over"}, {u"\\UVO_backup_temp\\", ""}});
  device_->Build({{u"\\Windows\\UVOTemp.vol", "left over"}});
  for (std::u16string_view leftover : {u"\\pim.volc", u"\\mxip_initdb.volc", u"\\UVO_backup_temp",
                                       u"\\Windows\\UVOTemp.vol"}) {
    ASSERT_TRUE(Exists(leftover));
  }
  const std::vector<test::TreeEntry> before = test::ReadTree(u"\\");
  gAnswerToQuestion = ce::IDNO;

  RestoreWithoutReset();

  EXPECT_EQ(ProgressEvents, Events{"label 1%"});
  const auto boxes = ce::host::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Caution");
  EXPECT_EQ(boxes[0].flags & 0xF, ce::MB_YESNO);
  std::vector<test::TreeEntry> expected;
  for (const test::TreeEntry& e : before) {
    if (e.path != u"\\pim.volc" && e.path != u"\\mxip_initdb.volc" && e.path != u"\\UVO_backup_temp\\" &&
        e.path != u"\\Windows\\UVOTemp.vol") {
      expected.push_back(e);
    }
  }
  EXPECT_EQ(test::ReadTree(u"\\"), expected);
}

// A damaged backup, or one the device has no room for, is refused before
// anything changes: one box says why, the taskbar comes back, no reset.
TEST_F(RestoreEngineTest, ADamagedBackupLeavesTheDeviceUnchangedByteForByte) {
  MakeBackup(kFullBackup);
  ChangeDevice();
  const fs::path host = test::HostPathOf(kBackup);
  std::string sound;
  {
    std::ifstream in(host, std::ios::binary);
    sound.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string error;
  const std::optional<BackupTrailer> trailer = ReadBackupTrailer(kBackup, &error);
  ASSERT_TRUE(trailer) << error;
  const std::size_t start = trailer->payloadOffset;
  const std::size_t size = trailer->payloadSize;
  const std::string tail = sound.substr(sound.size() - kBackupTrailerSize);
  // The first local header's data: the first entry with stored bytes.
  std::size_t data = 0;
  for (std::size_t at = start; at + 30 < start + size && data == 0;) {
    auto u16 = [&](std::size_t o) { return std::uint8_t(sound[o]) | std::uint8_t(sound[o + 1]) << 8; };
    auto u32 = [&](std::size_t o) { return std::uint32_t(u16(o)) | std::uint32_t(u16(o + 2)) << 16; };
    const std::size_t body = at + 30 + u16(at + 26) + u16(at + 28);
    if (u32(at + 18) > 0) data = body + u32(at + 18) / 2;
    at = body + u32(at + 18);
  }
  ASSERT_GT(data, 0u);
  const std::size_t endRecord = sound.rfind("PK\x05\x06", sound.size() - kBackupTrailerSize);
  ASSERT_NE(endRecord, std::string::npos);
  const std::size_t central = sound.rfind("PK\x01\x02", endRecord);

  auto flipped = [&](std::size_t at) {
    std::string bytes = sound;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
  };
  auto truncated = [&](std::size_t keep) { return sound.substr(0, start + keep) + tail; };
  struct Row {
    std::string name;
    std::string bytes;
  };
  const std::vector<Row> rows = {
      {"payload cut to nothing", truncated(0)},
      {"payload cut inside the first local header", truncated(10)},
      {"payload cut in the middle", truncated(size / 2)},
      {"payload cut inside the central directory", truncated(central - start + 20)},
      {"payload missing its last byte", truncated(size - 1)},
      {"a flipped byte in the first local header", flipped(start + 14)},
      {"a flipped byte in entry data", flipped(data)},
      {"a flipped byte in a central header", flipped(central + 16)},
      {"a flipped byte in the end record", flipped(endRecord + 16)},
      {"a wrong trailer offset", flipped(sound.size() - kBackupTrailerSize)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      std::ofstream out(host, std::ios::binary | std::ios::trunc);
      out << row.bytes;
    }
    const std::vector<test::TreeEntry> before = test::ReadTree(u"\\");
    ce::host::ResetThreadQueue();
    ce::host::ClearShownMessageBoxes();
    test::ClearProgressRecording();

    RestoreWithoutReset();

    EXPECT_EQ(test::ReadTree(u"\\"), before);
    const auto boxes = ce::host::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, u"UVO Backup");
    EXPECT_TRUE(boxes[1].text.starts_with(u"This backup is damaged and cannot be restored.")) << ce::ToUtf8(boxes[1].text);
    EXPECT_EQ(std::find(ProgressEvents.begin(), ProgressEvents.end(), "status Initialize The Restoring......"), ProgressEvents.end());
  }
}

TEST_F(RestoreEngineTest, ABackupTooLargeForTheDeviceIsRefusedBeforeAnythingChanges) {
  MakeBackup(kFullBackup);
  ce::host::DeviceConfig config = ce::host::CurrentConfig();
  std::uint64_t free = 0;
  ASSERT_TRUE(ce::GetDiskFreeSpaceEx(u"\\", &free, nullptr, nullptr));
  std::uint64_t total = 0;
  for (const test::TreeEntry& e : test::ReadTree(u"\\")) total += e.content.size();
  // Room for everything there is, but not for the backup unpacked once more.
  config.ramCapacityBytes = total + 1024;
  std::string error;
  ASSERT_TRUE(ce::host::SaveConfig(config, &error)) << error;
  const std::vector<test::TreeEntry> before = test::ReadTree(u"\\");

  RestoreWithoutReset();

  EXPECT_EQ(test::ReadTree(u"\\"), before);
  const auto boxes = ce::host::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].caption, u"UVO Backup");
  EXPECT_TRUE(boxes[1].text.starts_with(u"The device has no room for this backup")) << ce::ToUtf8(boxes[1].text);
}

// Each custom selection puts back what it holds, and the set-aside volumes end
// as the edge cases say.
TEST_F(RestoreEngineTest, CustomRestoresPutBackTheirPiecesAndSetAsideTheLiveVolumes) {
  struct Row {
    const char* name;
    CategorySelection categories;
    bool pimBack;          // \pim.vol is the backup's again
    bool backupTempKept;   // the live volume stays as \backuptemp.vol
  };
  const Row rows[] = {
      {"PIM data and e-mail", {1, 1, 0, 0}, true, false},
      {"registry alone", {0, 0, 1, 0}, false, false},
      {"My Documents with PIM data", {1, 0, 0, 1}, true, true},
      {"My Documents with everything", {1, 1, 1, 1}, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    MakeBackup(kCustomBackup, row.categories);
    const std::string pim = device_->ReadFile(u"\\pim.vol");
    const fs::path atBackup = CopyDevice("at-backup");
    device_->Build({{u"\\pim.vol", "not the volume of the backup"}});
    RestoreToReset();
    EXPECT_EQ(device_->ReadFile(u"\\pim.vol") == pim, row.pimBack);
    EXPECT_EQ(Exists(kMyDocumentsPimSetAside), row.backupTempKept);
    if (row.backupTempKept) {
      EXPECT_EQ(device_->ReadFile(kMyDocumentsPimSetAside), "not the volume of the backup");
    }
    for (std::u16string_view gone : {u"\\pim.volc", u"\\UVO_backup_temp", u"\\My Documents\\pim.vol",
                                     u"\\My Documents\\Emailbackup.vol", u"\\My Documents\\MessageBackup.zip",
                                     u"\\My Documents\\RegBackUp.reg", u"\\UVORestore.ini"}) {
      EXPECT_FALSE(Exists(gone)) << ce::ToUtf8(gone);
    }
    // The pieces that the backup left in My Documents are consumed by the restore.
    std::vector<std::string> byDesign = {"\\My Documents\\pim.vol", "\\My Documents\\Emailbackup.vol",
                                         "\\My Documents\\MessageBackup.zip", "\\My Documents\\RegBackUp.reg"};
    if (!row.pimBack) byDesign.push_back("\\pim.vol");
    ExpectAsBackedUp(atBackup, device_->root(), byDesign);
  }
}

// A volume that cannot be put back keeps the backup's copy and is named in one
// box before the reset: here an earlier restore's \backuptemp.vol takes the name
// the live volume would be set aside under.
TEST_F(RestoreEngineTest, APieceThatCannotBePutBackIsKeptAndNamedBeforeTheReset) {
  MakeBackup(kCustomBackup, {1, 0, 0, 1});
  const std::string pim = device_->ReadFile(u"\\My Documents\\pim.vol");
  device_->Build({{kMyDocumentsPimSetAside, "an earlier restore's volume"},
                  {u"\\pim.vol", "the live volume"}});
  const std::vector<std::string> boxes = RestoreToResetFailing(nullptr);
  EXPECT_EQ(boxes, std::vector<std::string>{
                       "These pieces could not be put back:\n\\pim.vol (kept as \\My Documents\\pim.vol)"});
  EXPECT_EQ(device_->ReadFile(u"\\pim.vol"), "the live volume");
  EXPECT_EQ(device_->ReadFile(kMyDocumentsPimSetAside), "an earlier restore's volume");
  EXPECT_TRUE(test::SameBytes(device_->ReadFile(u"\\My Documents\\pim.vol"), pim));
}

// Each put-back step that fails (its host reads, writes or rename failing)
// keeps the backup's copy of its piece and names the piece in the one box
// before the reset; the other pieces are put back.
TEST_F(RestoreEngineTest, EveryFailedPutBackStepKeepsItsCopyAndIsNamed) {
  struct Row {
    const char* name;
    std::int32_t mode;
    CategorySelection categories;
    std::function<bool(std::string_view path)> failAt;
    std::vector<std::string> named;    // the box's lines after its first
    std::vector<std::u16string> kept;  // the backup's copies left in place
  };
  auto endsWith = [](const char* suffix) {
    return [suffix](std::string_view path) { return path.ends_with(suffix); };
  };
  const Row rows[] = {
      {"the registry", kFullBackup, {}, endsWith("fs/RegBackUp.reg"),
       {"the registry (kept as \\RegBackUp.reg)"}, {u"\\RegBackUp.reg"}},
      {"a volume put back database by database", kFullBackup, {}, endsWith("fs/mxip_notify.vol"),
       {"\\mxip_notify.vol (kept as \\notifyBackup.vol)"}, {u"\\notifyBackup.vol"}},
      {"the mail store", kFullBackup, {}, endsWith("fs/cemail.vol"),
       {"\\cemail.vol (kept as \\EmailBackup.vol)"}, {u"\\EmailBackup.vol"}},
      {"the PIM volume renamed into place", kFullBackup, {},
       // Only the first rename: the live volume then goes back under its name.
       [seen = 0](std::string_view path) mutable { return path.ends_with("fs/pim.vol") && ++seen == 1; },
       {"\\pim.vol (kept as \\UVO_backup_temp\\pim.vol)"}, {u"\\UVO_backup_temp\\pim.vol"}},
      {"the message archive of a custom backup", kCustomBackup, {0, 1, 0, 0}, endsWith("MessageBackup.zip"),
       {"\\Windows\\Messaging (kept as \\UVO_backup_temp\\MessageBackup.zip)",
        "\\cemail.vol (kept as \\UVO_backup_temp\\Emailbackup.vol)"},
       {u"\\UVO_backup_temp\\MessageBackup.zip", u"\\UVO_backup_temp\\Emailbackup.vol"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    MakeBackup(row.mode, row.categories);
    ASSERT_TRUE(ce::DeleteFile(u"\\My Documents\\a.doc"));
    const std::vector<std::string> boxes = RestoreToResetFailing(row.failAt);
    std::string expected = "These pieces could not be put back:";
    for (const std::string& line : row.named) expected += "\n" + line;
    EXPECT_EQ(boxes, std::vector<std::string>{expected});
    for (std::u16string_view copy : row.kept) EXPECT_TRUE(Exists(copy)) << ce::ToUtf8(copy);
    EXPECT_TRUE(Exists(u"\\pim.vol"));
    EXPECT_EQ(device_->ReadFile(u"\\Windows\\Messaging\\Inbox\\m1.txt"), "message one");
    EXPECT_FALSE(Exists(kRestoreMarkerPath));
    if (row.mode == kFullBackup) {
      EXPECT_EQ(device_->ReadFile(u"\\My Documents\\a.doc"), "alpha");
    }
  }
}

// Runs the restore dialog in a child process that arm prepares, until the
// dialog returns; the child writes what the run ended with to the returned
// lines: the "UVO Backup" boxes, then "quit N" or "no quit", "taskbar
// enabled" or not, and the number of resets. A run that hangs is ended after
// a minute.
std::vector<std::string> RestoreInChild(const fs::path& log, const std::function<void()>& arm) {
  EXPECT_EXIT(
      {
        alarm(60);
        arm();
        MivoDialgoBox(ce::GetProgramModule(), u"IDD_SFX", {}, RecordingRestoreProc);
        std::ofstream out(log);
        for (const auto& box : ce::host::ShownMessageBoxes()) {
          if (box.caption == u"UVO Backup") out << ce::ToUtf8(box.text) << '\n';
        }
        out << (ce::IsQuitPending() ? "quit " + std::to_string(ce::QuitExitCode()) : "no quit") << '\n'
            << (TaskbarEnabled() ? "taskbar enabled" : "taskbar disabled") << '\n'
            << "resets " << ResetCount() << '\n';
        out.close();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A close asked for while the restore is at work waits until the work is
// done, then ends the run without the reset.
TEST_F(RestoreEngineTest, ACloseDuringTheRestoreEndsTheRunOnceItsWorkIsDone) {
  MakeBackup(kFullBackup);
  const std::string pim = device_->ReadFile(u"\\pim.vol");
  ChangeDevice();
  const std::vector<std::string> ended = RestoreInChild(Folder("ended"), [] {
    test::OnProgressEvent = [](const std::string& event) {
      if (event == "status Restoring the files......") {
        ce::PostMessage(ce::GetParent(ProgressBarWindow), ce::WM_CLOSE, 0, 0);
      }
    };
  });
  EXPECT_EQ(ended, (std::vector<std::string>{"quit 0", "taskbar enabled", "resets 0"}));
  EXPECT_EQ(device_->ReadFile(u"\\My Documents\\a.doc"), "alpha");
  EXPECT_EQ(device_->ReadFile(u"\\My Documents\\Personal\\b.xls"), "beta");
  EXPECT_TRUE(test::SameBytes(device_->ReadFile(u"\\pim.vol"), pim));
  for (std::u16string_view gone : {u"\\pim.volc", u"\\UVO_backup_temp", u"\\EmailBackup.vol", u"\\RegBackUp.reg",
                                   u"\\UVORestore.ini"}) {
    EXPECT_FALSE(Exists(gone)) << ce::ToUtf8(gone);
  }
}

// A worker thread that cannot be started (no address space for its stack) is
// said in a box, and the device is left as it was.
TEST_F(RestoreEngineTest, AWorkerThatCannotStartChangesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own mappings need the address space this test takes away";
#endif
  MakeBackup(kFullBackup);
  ChangeDevice();
  const std::vector<test::TreeEntry> before = test::ReadTree(u"\\");
  const std::vector<std::string> ended = RestoreInChild(Folder("ended"), [] {
    test::OnProgressEvent = [](const std::string& event) {
      if (event != "status Checking the backup...... 100%") return;
      // New threads ask for a stack of 1 TB, and the process may grow by 1 MB:
      // room for a little more heap, none for a thread.
      pthread_attr_t huge;
      pthread_attr_init(&huge);
      pthread_attr_setstacksize(&huge, std::size_t{1} << 40);
      pthread_setattr_default_np(&huge);
      pthread_attr_destroy(&huge);
      long pages = 0;
      std::ifstream("/proc/self/statm") >> pages;
      const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + 1024 * 1024;
      const rlimit space{limit, limit};
      setrlimit(RLIMIT_AS, &space);
    };
  });
  EXPECT_EQ(ended, (std::vector<std::string>{"The restore could not be started. Nothing on the device was changed.",
                                             "quit 0", "taskbar enabled", "resets 0"}));
  EXPECT_EQ(test::ReadTree(u"\\"), before);
}

// A restore interrupted anywhere (killed, or the device reset under it) and
// run again ends as the same restore run once.
TEST_F(RestoreEngineTest, AnInterruptedRestoreRunAgainConverges) {
  MakeBackup(kFullBackup);
  ChangeDevice();
  const fs::path before = CopyDevice("before");
  const fs::path once = Folder("once");
  const fs::path work = Folder("work");
  ce::host::DetachDevice();

  auto attach = [](const fs::path& dir) {
    ce::host::DetachDevice();
    std::string error;
    if (!ce::host::AttachDevice(dir, &error)) std::_Exit(2);
    ce::host::SetModuleFileName(kBackup);
    ce::host::ResetThreadQueue();
    Mivo_InitApp(ce::GetProgramModule(), nullptr);
  };
  auto copy = [](const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    const test::CommandResult copied = test::RunShell(Uvo("copy " + Quote(from) + " " + Quote(to)));
    ASSERT_EQ(copied.status, 0) << copied.output;
  };
  auto restore = [&](const fs::path& dir, const std::function<void()>& arm, int expected) {
    EXPECT_EXIT(
        {
          attach(dir);
          arm();
          ce::host::HostFileOps killing = ce::host::RealHostFileOps();
          killing.write = KillingWrite;
          killing.rename = KillingRename;
          ce::host::ScopedHostFileOps ops(killing);
          MivoDialgoBox(ce::GetProgramModule(), u"IDD_SFX", {}, RecordingRestoreProc);
          std::_Exit(1);
        },
        ::testing::ExitedWithCode(expected), "");
  };
  copy(before, once);
  restore(once, [] {}, ce::host::kDeviceResetExitStatus);

  auto killAt = [](const char* suffix) {
    return [suffix] { gKillAt = [suffix](std::string_view path) { return path.ends_with(suffix); }; };
  };
  struct Row {
    const char* name;
    std::function<void()> arm;
  };
  const Row rows[] = {
      {"killed during the extraction", killAt("My Documents/Personal/b.xls")},
      {"killed inside the mail import", killAt("fs/mailbackup.ini")},
      {"killed between setting the PIM volume aside and putting the copy in place", killAt("fs/pim.volc")},
      {"killed between put-back steps, the PIM volume back",
       [] {
         // The extraction replaces \pim.vol first, the put-back step second.
         gKillAt = [seen = 0](std::string_view path) mutable { return path.ends_with("fs/pim.vol") && ++seen == 2; };
       }},
      {"the device reset between put-back steps",
       [] {
         gKillAt = [](std::string_view path) {
           if (!path.ends_with("fs/mxip_initdb.volc")) return false;
           ce::host::PerformSoftReset();
           return true;
         };
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    copy(before, work);
    restore(work, row.arm, 9);
    restore(work, [] {}, ce::host::kDeviceResetExitStatus);
    // The identifier table is the restore's own scratch volume: its pairs hold the new identifiers.
    ExpectEqualBut(once, work, {"\\Windows\\UVOTemp.vol", "\\Windows\\UVOTemp.vol-journal"});
  }
}

}  // namespace
}  // namespace uvo
