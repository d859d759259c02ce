/*
 * Runs whole backups through the progress dialog on a temporary device and checks what they leave:
 * the archive's entries, the files, message boxes, exit code, taskbar and records kept by the
 * host. A wrapper around the engine's dialog procedure records each progress text and passes bar
 * positions to a hook, which lets a test act at a chosen moment of a run, such as cancelling or
 * making writes fail. The fixture resets the global settings and the device, and looping tests
 * call its set-up again for each row. Settings must therefore be changed after that call and
 * before the run starts.
 */
#include "engine/backup_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/backup_file.h"
#include "archive/folder_archiver.h"
#include "archive/zip_test_support.h"
#include "dialogkit/dialog_kit.h"
#include "engine/backup_gathering.h"
#include "engine/backup_target.h"
#include "engine/progress_recording_test_support.h"
#include "platform/kernel/clock_host.h"
#include "platform/kernel/device_control_host.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files_host.h"
#include "platform/notify/run_app_at_time_host.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/message_queue_host.h"
#include "profile/profile_file.h"
#include "shared/program_state.h"
#include "tests/support/device_fixture.h"
#include "tests/support/host_faults.h"
#include "tests/support/run_command.h"
#include "tools/uvo_device/sample_volumes.h"

namespace uvo {
namespace {

using test::Exists;
using test::HostPathOf;
using test::ProgressEvents;
using test::Quote;
using test::TaskbarEnabled;
using Names = std::vector<std::string>;

constexpr char16_t kProgram[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";
// The literal is split because a hex escape takes every hex digit that follows: in one piece, the
// E of "ELF" would be read as part of the escape.
constexpr char kProgramBytes[] = "\x7f" "ELF the program's own bytes";
// Equals TargetFolder and BackupFileName as SetUp leaves them; a test that changes either has to
// spell out its own path.
constexpr char16_t kTarget[] = u"\\My Documents\\BackUp2006_5_14.exe";
// Repeats the engine's wording, which sits in an unnamed namespace there and cannot be named from
// here; a change of text has to be made in both places.
constexpr char16_t kRestartQuestion[] =
    u"Backup has finished, would you like to restart? If you do not, some programs may not function properly.";

// Called with each bar position, on the thread that handles it (the user-interface thread).
std::function<void(ce::WindowHandle page, int position)> gOnBar;
// Progress events are plain strings without a window, so the page is kept here for hooks that post
// or send messages to it.
ce::WindowHandle gPage;

// The engine's procedure with the bar, the label and the status text recorded from the start.
std::intptr_t RecordingPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam) {
  // Recording has to be in place before the engine sees this same message, because Open already
  // shows its first status, label and bar position while handling it.
  if (message == ce::WM_INITDIALOG) {
    gPage = page;
    test::RecordProgressControls(page, kProgressBarId, kPercentLabelId, kStatusTextId);
    test::OnProgressEvent = [](const std::string& event) {
      // Only bar events reach the hook: "bar 93" loses its first four characters and arrives as
      // 93. Labels and status texts are just recorded.
      if (gOnBar && event.starts_with("bar ")) gOnBar(gPage, std::stoi(event.substr(4)));
    };
  }
  return BackupProgressProc(page, message, wParam, lParam);
}

class BackupEngineTest : public ::testing::Test {
 protected:
  // Also called by tests at the top of each loop round, so it has to give the same start whatever
  // the previous run left behind.
  void SetUp() override {
    // The old device goes first; assigning the new one directly would construct it while the old
    // one still existed.
    device_.reset();
    device_ = std::make_unique<test::TempDevice>();
    std::string error;
    ASSERT_TRUE(uvotool::WriteSampleVolumes(&error)) << error;
    ASSERT_TRUE(uvotool::WriteSampleRegistry(&error)) << error;
    device_->Build({{kProgram, kProgramBytes},
                    {u"\\My Documents\\a.doc", "alpha"},
                    {u"\\My Documents\\Personal\\b.xls", "beta"},
                    {u"\\Windows\\Messaging\\Inbox\\m1.txt", "message one"},
                    {u"\\Storage Card\\card.txt", "on the card"}});
    // The engine takes the program to put in front of the archive from the module file name, so
    // this must name the file built above.
    ce::host::SetModuleFileName(kProgram);
    // A finished run leaves its quit request pending, which would otherwise carry over into the
    // next round of a looping test.
    ce::host::ResetThreadQueue();
    ce::host::ClearShownMessageBoxes();
    // No to the restart question, OK to any other box.
    ce::host::SetMessageBoxAnswerer([](const ce::host::MessageBoxRecord& box) {
      // The low four bits hold the button set, so a question that also carries an icon flag is
      // still recognised. Answering No keeps the engine from calling SoftReset.
      return (box.flags & 0xF) == ce::MB_YESNO ? ce::IDNO : ce::IDOK;
    });
    Mivo_InitApp(ce::GetProgramModule(), nullptr);
    test::ClearProgressRecording();
    gOnBar = nullptr;
    BackupMode = kFullBackup;
    Categories = {};
    TargetFolder = u"\\My Documents";
    BackupFileName = u"BackUp2006_5_14.exe";
    ScheduleProfilePath = u"\\Program Files\\UVO BackUp\\Schedulelog.ini";
  }
  void TearDown() override {
    ce::host::SetMessageBoxAnswerer(nullptr);
    ce::host::ResetThreadQueue();
    // Hooks capture locals of the test body by reference, and those no longer exist at this point.
    gOnBar = nullptr;
    device_.reset();
  }

  // Opens the progress dialog through the kit and runs it until the run ends.
  void RunBackup() {
    // Returns after the run has posted its quit request. The request stays pending, which lets
    // callers read the exit code afterwards.
    MivoDialgoBox(ce::GetProgramModule(), u"IDD_PROCESS", {}, RecordingPageProc);
    EXPECT_TRUE(ce::IsQuitPending());
  }

  static Names PayloadEntries(std::u16string_view backup) { return test::EntryNames(backup); }

  // The backup executable passes uvo-device verify and Info-ZIP's test (the
  // program's bytes in front of the archive give unzip's extra-bytes warning).
  static void ExpectSoundBackup(std::u16string_view backup) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with its
    // remaining checks.
    ASSERT_TRUE(IsBackupExecutable(backup));
    const std::string host = Quote(HostPathOf(backup));
    const test::CommandResult verified = test::RunShell(std::string(UVO_DEVICE_BIN) + " verify " + host);
    EXPECT_EQ(verified.status, 0) << verified.output;
    const test::CommandResult tested = test::RunShell("unzip -t " + host);
    // unzip ends with 1 for mere warnings and with higher values for errors, so 0 and 1 both pass.
    EXPECT_LE(tested.status, 1) << tested.output;
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
  }

  // Nothing temporary remains: root pieces, staging folder, temporary archives
  // and copies in the target folder.
  static void ExpectNoLeftovers() {
    for (std::u16string_view piece : kRootPieces) EXPECT_FALSE(Exists(piece)) << ce::ToUtf8(piece);
    EXPECT_FALSE(Exists(kStagingFolder));
    const std::u16string target = TargetFolder + u"\\" + BackupFileName;
    for (const test::TreeEntry& e : test::ReadTree(TargetFolder)) {
      // The target is skipped because its own name may end in ".zip", as in the test of a typed
      // zip name.
      if (e.path == target) continue;
      // A custom backup of My Documents with e-mail writes MessageBackup.zip into that folder and
      // keeps it, which would fail here; no selection in these tests combines the two.
      EXPECT_FALSE(e.path.ends_with(u".zip") || e.path.ends_with(u".tmp")) << ce::ToUtf8(e.path);
    }
  }

  std::unique_ptr<test::TempDevice> device_;
};

// The labels and status texts around a bar position, and what the entries of the zip phase show.
TEST_F(BackupEngineTest, FullBackupShowsTheProgressSequenceAndAsksToRestart) {
  bool taskbarDisabledWhileZipping = false;
  gOnBar = [&](ce::WindowHandle, int position) {
    // Gather shows 6 once the pieces are written and just before it starts the worker. Zip entries
    // begin at 8, so this samples the taskbar once.
    if (position == 6) taskbarDisabledWhileZipping = !TaskbarEnabled();
  };
  RunBackup();

  // Before the zip phase and after it, exactly.
  const std::vector<std::string> opening = {"status Initialize  Backup....", "label 1%", "bar 1", "bar 2", "bar 4",
                                            "label 6%", "bar 6", "status Storing the files.Please wait patiently!"};
  // The worker shows the status and 92, the callback given to WriteBackupExecutable shows 93,
  // Finish shows 94, and RemoveTemporaryFiles the rest. ShowProgress moves the bar before the
  // label, while Open and Gather set the label first.
  const std::vector<std::string> closing = {"status Clearing the Temp Files.....", "bar 92", "label 92%", "bar 93",
                                            "bar 94", "bar 95", "bar 96", "bar 97", "bar 98", "bar 100", "label 100%"};
  // Makes sure that the slices below stay within the recording and do not overlap, and that at
  // least one event lies between them.
  ASSERT_GT(ProgressEvents.size(), opening.size() + closing.size());
  EXPECT_EQ(std::vector<std::string>(ProgressEvents.begin(), ProgressEvents.begin() + opening.size()), opening);
  EXPECT_EQ(std::vector<std::string>(ProgressEvents.end() - closing.size(), ProgressEvents.end()), closing);
  // In between, one bar position and one label per entry: bar p + 8, label p + 6,
  // rising towards 92 and 90% (the card's entries are counted, not packed).
  std::vector<std::string> zipping(ProgressEvents.begin() + opening.size(), ProgressEvents.end() - closing.size());
  ASSERT_EQ(zipping.size(), 2 * static_cast<std::size_t>(EntriesDone));
  int last = 0;
  for (std::size_t i = 0; i < zipping.size(); i += 2) {
    const int bar = std::stoi(zipping[i].substr(4));
    EXPECT_GE(bar, std::max(last, 8));
    // With p = 40 the bar stands at 48 and the label at 46%, so the label is always the bar
    // position less 2.
    EXPECT_EQ(zipping[i + 1], "label " + std::to_string(bar - 2) + "%");
    last = bar;
  }
  EXPECT_LE(last, 92);
  // The card's entries raise the total without ever being done, so the last position may stop
  // short of 92; the bound leaves room for that.
  EXPECT_GT(last, 80);

  EXPECT_TRUE(taskbarDisabledWhileZipping);
  EXPECT_TRUE(TaskbarEnabled());
  const auto boxes = ce::host::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"UVO Backup");
  // A run with missing pieces asks a different question that names them, so this exact text also
  // shows that none was left out.
  EXPECT_EQ(boxes[0].text, kRestartQuestion);
  EXPECT_EQ(boxes[0].flags & 0xF, ce::MB_YESNO);
  EXPECT_EQ(ce::QuitExitCode(), 0);

  ExpectSoundBackup(kTarget);
  const Names entries = PayloadEntries(kTarget);
  // Checks for selected names rather than the exact list, since a full backup packs from the
  // device root and so takes in the sample volumes as well. Names are relative to that root.
  for (const char* expected :
       {"UVO_backup_temp/", "UVO_backup_temp/mxip_initdb.vol", "UVO_backup_temp/pim.vol", "UVO_backup_temp/ReplStor.vol",
        "EmailBackup.vol", "notifyBackup.vol", "systemBackup.vol", "langBackup.vol", "RegBackUp.reg", "My Documents/",
        "My Documents/a.doc", "My Documents/Personal/b.xls", "Windows/Messaging/Inbox/m1.txt",
        "Program Files/UVO BackUp/UVOBackup.exe"}) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), expected), entries.end()) << expected;
  }
  for (const std::string& name : entries) {
    EXPECT_FALSE(name.starts_with("Storage Card")) << name;
    EXPECT_FALSE(name.ends_with(".zip")) << name;  // the temporary archive is left out of itself
  }
  // The backup must begin with the program's bytes; the 1 taken off drops the literal's
  // terminating zero.
  EXPECT_TRUE(test::SameBytes(device_->ReadFile(kTarget).substr(0, sizeof kProgramBytes - 1), kProgramBytes));
  ExpectNoLeftovers();
}

// Each custom selection: what the archive holds, exactly, and what stays behind.
TEST_F(BackupEngineTest, CustomBackupsPackExactlyTheChosenPieces) {
  struct Row {
    const char* name;
    // In order: PIM data, e-mails, registry, My Documents. A category counts as chosen when it
    // equals 1.
    CategorySelection categories;
    Names entries;
    // Pieces that the run wrote straight into My Documents, which the clean-up does not remove.
    std::vector<std::u16string> keptInMyDocuments;
  };
  // The last category decides where pieces go: with My Documents chosen they are written into that
  // folder and it becomes the archive's root, otherwise the staging folder serves as both.
  const std::vector<Row> rows = {
      {"registry alone", {0, 0, 1, 0}, {"UVO_backup_temp/", "UVO_backup_temp/RegBackUp.reg"}, {}},
      {"PIM and e-mail",
       {1, 1, 0, 0},
       {"UVO_backup_temp/", "UVO_backup_temp/Emailbackup.vol", "UVO_backup_temp/MessageBackup.zip",
        "UVO_backup_temp/pim.vol"},
       {}},
      {"My Documents with PIM",
       {1, 0, 0, 1},
       {"My Documents/", "My Documents/a.doc", "My Documents/Personal/", "My Documents/Personal/b.xls",
        "My Documents/pim.vol"},
       {u"\\My Documents\\pim.vol"}},
      {"My Documents alone",
       {0, 0, 0, 1},
       {"My Documents/", "My Documents/a.doc", "My Documents/Personal/", "My Documents/Personal/b.xls"},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh device per row matters: the pim.vol that the third row leaves in My Documents would
    // otherwise be packed by the fourth. The mode and categories have to follow, as SetUp resets
    // them.
    SetUp();
    BackupMode = kCustomBackup;
    Categories = row.categories;
    RunBackup();
    ExpectSoundBackup(kTarget);
    Names entries = PayloadEntries(kTarget);
    EXPECT_EQ(entries, row.entries);
    ExpectNoLeftovers();
    for (const std::u16string& kept : row.keptInMyDocuments) EXPECT_TRUE(Exists(kept));
    if (row.keptInMyDocuments.empty()) {
      EXPECT_FALSE(Exists(u"\\My Documents\\pim.vol"));
    }
    ASSERT_TRUE(ce::DeleteFile(kTarget));
  }
}

// Cancel during the zip phase, or a quit request from elsewhere: the worker
// stops at its next entry or buffer, and nothing of the backup remains but
// what was written into My Documents.
TEST_F(BackupEngineTest, EndingWhileZippingRemovesEverythingTheBackupWrote) {
  struct Row {
    const char* name;
    int atPosition;
    bool byCancel;
  };
  // Position 8 is the lowest of the zip phase; position 1 is shown by Open, before it posts the
  // message that starts the gathering.
  for (const Row& row : {Row{"Cancel", 8, true}, Row{"quit request while zipping", 8, false},
                         Row{"quit request while opening", 1, false}}) {
    SCOPED_TRACE(row.name);
    SetUp();
    std::vector<test::TreeEntry> many;
    // Enough entries that the worker still has some to pack when the request is handled, which the
    // comparison of EntriesDone with EntryTotal relies on.
    for (int i = 0; i < 300; ++i) many.push_back({u"\\My Documents\\Many\\f" + ce::FromUtf8(std::to_string(i)), "x"});
    device_->Build(many);
    BackupMode = kCustomBackup;
    Categories = {1, 0, 1, 1};
    bool ended = false;
    gOnBar = [&](ce::WindowHandle page, int position) {
      // Later positions also satisfy the comparison, so the flag limits this to a single request.
      if (position >= row.atPosition && !ended) {
        ended = true;
        if (row.byCancel) {
          // Posted rather than sent: the hook runs while the worker waits for its progress message
          // to be answered, and a Cancel called from inside it would wait for that same worker.
          ce::PostMessage(page, ce::WM_COMMAND, kBackupCancelCommand, 0);
        } else {
          // No Cancel command follows here; the page's WM_DESTROY handler finds the zip phase
          // running and calls Cancel itself.
          ce::PostQuitMessage(0);
        }
      }
    };
    RunBackup();

    ASSERT_TRUE(ended);
    // These globals and files say something only of a run that reached the worker, which a quit
    // request at position 1 does not promise.
    if (row.atPosition == 8) {
      EXPECT_LT(EntriesDone, EntryTotal);  // stopped before the end
      EXPECT_FALSE(Exists(ArchivePath));
      EXPECT_TRUE(Exists(u"\\My Documents\\pim.vol"));
      EXPECT_TRUE(Exists(u"\\My Documents\\RegBackUp.reg"));
    }
    EXPECT_FALSE(Exists(kTarget));
    ExpectNoLeftovers();
    EXPECT_TRUE(TaskbarEnabled());
    EXPECT_TRUE(ce::host::ShownMessageBoxes().empty());
    EXPECT_EQ(ce::QuitExitCode(), 0);
    // Position 93 is shown from within WriteBackupExecutable, so its absence means that the
    // finishing phase never got that far.
    EXPECT_EQ(std::find(ProgressEvents.begin(), ProgressEvents.end(), "bar 93"), ProgressEvents.end());
  }
}

// Each timer message sends one key-up of the keep-awake key, whatever its identifier.
TEST_F(BackupEngineTest, TheTimerSendsTheKeepAwakeKey) {
  BackupMode = kCustomBackup;
  Categories = {0, 0, 0, 1};
  gOnBar = [](ce::WindowHandle page, int position) {
    if (position == 6) {
      // Sent, so both messages are handled before the worker starts. The dialog's own timer first
      // fires after 8000 ms, so a short run adds no key of its own to the count of two.
      ce::SendMessage(page, ce::WM_TIMER, kKeepAwakeTimer, 0);
      ce::SendMessage(page, ce::WM_TIMER, 9, 0);
    }
  };
  RunBackup();
  std::vector<ce::host::KeyEventRecord> keys;
  ASSERT_TRUE(ce::host::ListKeyEvents(keys));
  ASSERT_EQ(keys.size(), 2u);
  for (const auto& key : keys) {
    EXPECT_EQ(key.virtualKey, 252);
    EXPECT_EQ(key.flags, ce::KEYEVENTF_KEYUP);
  }
}

// Scheduled runs on the same fixture: no box may appear, the outcome shows in the exit code, and
// the run itself registers the next day's launch.
class ScheduledBackupTest : public BackupEngineTest {
 protected:
  void PrepareScheduledRun(const char* reset) {
    BackupMode = kScheduledBackup;
    TargetFolder = u"\\Backups";  // created by the run
    BackupFileName = u"2006_12_31.exe";
    // A null pointer leaves the key out of the profile, which is a different case from a key
    // holding "0".
    if (reset) {
      ASSERT_EQ(WriteProfileString(ScheduleProfilePath, "Schbackfile", "Reset", reset), 0);
    }
    // The fields run year, month, weekday, day, hour, minute: 22:30 on 31 December 2006, so that
    // the next day crosses the end of both month and year.
    ce::SystemTime now{2006, 12, 0, 31, 22, 30, 0, 0};
    ASSERT_TRUE(ce::host::SetDeviceClock(now));
  }
  static void ExpectNextLaunchOnNewYearsDay() {
    std::vector<ce::host::RunAtTimeRegistration> registrations;
    ASSERT_TRUE(ce::host::ListRunAtTimeRegistrations(registrations));
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].program, kProgram);
    ce::FileTime due;
    // The same time one day later. The weekday stays 0 although that day is a Monday, because the
    // conversion ignores this field.
    ASSERT_TRUE(ce::SystemTimeToFileTime({2007, 1, 0, 1, 22, 30, 0, 0}, &due));
    EXPECT_EQ(registrations[0].due, due.Ticks());
  }
};

TEST_F(ScheduledBackupTest, WithoutResetTheRunEndsQuietlyAndArmsTheNextDay) {
  // The cast gives both list elements one type; a bare nullptr beside a string literal would not
  // let the list's type be deduced.
  for (const char* reset : {static_cast<const char*>(nullptr), "0"}) {
    SCOPED_TRACE(reset ? reset : "no Reset key");
    SetUp();
    PrepareScheduledRun(reset);
    RunBackup();
    EXPECT_TRUE(ce::host::ShownMessageBoxes().empty());
    EXPECT_EQ(ce::QuitExitCode(), 0);
    EXPECT_TRUE(TaskbarEnabled());
    ExpectSoundBackup(u"\\Backups\\2006_12_31.exe");
    ExpectNoLeftovers();
    ExpectNextLaunchOnNewYearsDay();
    std::vector<ce::host::SoftResetRecord> resets;
    ASSERT_TRUE(ce::host::ListSoftResets(resets));
    EXPECT_TRUE(resets.empty());
  }
}

TEST_F(ScheduledBackupTest, WithResetTheDeviceResetsAfterTheBackup) {
  PrepareScheduledRun("1");
  // The run takes place in a child process that the reset ends, so this process's globals do not
  // change. The checks below rest on what the child left on the device.
  EXPECT_EXIT(RunBackup(), ::testing::ExitedWithCode(ce::host::kDeviceResetExitStatus), "");
  std::vector<ce::host::SoftResetRecord> resets;
  ASSERT_TRUE(ce::host::ListSoftResets(resets));
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].program, kProgram);
  ExpectSoundBackup(u"\\Backups\\2006_12_31.exe");
  ExpectNoLeftovers();
  ExpectNextLaunchOnNewYearsDay();
}

// A backup that cannot be written whole never says "Backup has finished" and
// leaves no partial file: interactive runs say why in a box, unattended runs
// end with a failure status.
TEST_F(BackupEngineTest, ABackupThatCannotBeWrittenWholeSaysSo) {
  struct Row {
    const char* name;
    // Called after SetUp and the mode settings, so it can override either.
    std::function<void()> prepare;
    BackupOutcome outcome;
  };
  // Writes fail for as long as this object exists. It lives outside the rows because the hook
  // creates it at one position and destroys it at another.
  std::unique_ptr<test::FailingHostCalls> fullDisk;
  const std::vector<Row> rows = {
      {"the target exists and is no backup",
       [&] { device_->Build({{kTarget, "the user's own file"}}); }, BackupOutcome::kTargetExists},
      {"an earlier backup of the same name",
       [&] { device_->Build({{kTarget, std::string("earlier") + std::string(kBackupSignature)}}); },
       BackupOutcome::kTargetExists},
      // Deeper than the one folder a scheduled run creates.
      {"the target folder is missing", [&] { TargetFolder = u"\\Missing\\Deeper"; },
       BackupOutcome::kArchiveMissing},
      {"the disk fills up while the payload is appended",
       [&] {
         gOnBar = [&](ce::WindowHandle, int position) {
           // Position 93 comes from inside WriteBackupExecutable and 94 right after it returns, so
           // the failure covers that step alone and the clean-up runs with writes working again.
           if (position == 93) fullDisk = std::make_unique<test::FailingHostCalls>(test::HostCall::Write, 0);
           if (position == 94) fullDisk.reset();
         };
       },
       BackupOutcome::kWriteFailed},
  };
  for (bool unattended : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (unattended ? ", unattended" : ", interactive"));
      SetUp();
      BackupMode = kCustomBackup;
      Categories = {0, 0, 1, 0};
      // A scheduled run ignores the categories and gathers the full set, but keeps the target
      // folder from SetUp, so the rows that build kTarget still apply.
      if (unattended) BackupMode = kScheduledBackup;
      row.prepare();
      // Computed after prepare, since one row moves the target folder.
      const std::u16string target = TargetFolder + u"\\" + BackupFileName;
      const bool existed = Exists(target);
      const std::string before = existed ? device_->ReadFile(target) : "";
      RunBackup();

      const auto boxes = ce::host::ShownMessageBoxes();
      if (unattended) {
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(ce::QuitExitCode(), kBackupFailedExitCode);
      } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"UVO Backup");
        EXPECT_EQ(boxes[0].text, BackupFailureText(row.outcome, target));
        // The box has already told the user, so an interactive run ends with 0 even when it
        // failed.
        EXPECT_EQ(ce::QuitExitCode(), 0);
      }
      EXPECT_TRUE(TaskbarEnabled());
      // Covers both directions: a file that was there stays, with its bytes compared below, and a
      // failed run creates none.
      EXPECT_EQ(Exists(target), existed);
      if (existed) {
        EXPECT_EQ(device_->ReadFile(target), before);
      }
      ExpectNoLeftovers();
    }
  }
}

// A name typed with ".zip" gives a target that the temporary archive must not be.
TEST_F(BackupEngineTest, AZipNameNeverMakesTheArchiveTheTarget) {
  // A final ".zip" in either case gets a second one appended, while ".exe" is replaced; the
  // archive's name thus differs from the target's in all three examples.
  EXPECT_EQ(TemporaryArchiveName(u"\\My Documents\\Backup.zip"), u"\\My Documents\\Backup.zip.zip");
  EXPECT_EQ(TemporaryArchiveName(u"\\My Documents\\BACKUP.ZIP"), u"\\My Documents\\BACKUP.ZIP.zip");
  EXPECT_EQ(TemporaryArchiveName(kTarget), u"\\My Documents\\BackUp2006_5_14.zip");

  BackupMode = kCustomBackup;
  Categories = {0, 0, 1, 0};
  BackupFileName = u"Backup.zip";
  RunBackup();
  ExpectSoundBackup(u"\\My Documents\\Backup.zip");
  EXPECT_EQ(PayloadEntries(u"\\My Documents\\Backup.zip"), (Names{"UVO_backup_temp/", "UVO_backup_temp/RegBackUp.reg"}));
  // The one box is the restart question; a failure box would also count as one, but the sound
  // backup checked above rules that out.
  EXPECT_EQ(ce::host::ShownMessageBoxes().size(), 1u);
  ExpectNoLeftovers();
}

// Folders remain because DeleteTreeFiles only descends into them. The engine's callers remove the
// top folder themselves afterwards.
TEST(DeleteTreeFilesTest, DeletesEveryFileAndKeepsTheFolders) {
  test::TempDevice device;
  device.Build({{u"\\Tree\\a", "a"},
                {u"\\Tree\\Sub\\b", "b"},
                {u"\\Tree\\Sub\\Deeper\\c", "c"},
                {u"\\Tree\\Hidden\\", "", ce::FILE_ATTRIBUTE_DIRECTORY | ce::FILE_ATTRIBUTE_HIDDEN},
                {u"\\Tree\\Hidden\\d", "d"}});
  DeleteTreeFiles(u"\\Tree");
  // A folder with more attribute bits than 16 is treated as a file: deleting it fails, and it stays whole.
  EXPECT_EQ(test::ReadTree(u"\\Tree"),
            (std::vector<test::TreeEntry>{
                {u"\\Tree\\Hidden\\", "", ce::FILE_ATTRIBUTE_DIRECTORY | ce::FILE_ATTRIBUTE_HIDDEN},
                {u"\\Tree\\Hidden\\d", "d"},
                {u"\\Tree\\Sub\\", "", ce::FILE_ATTRIBUTE_DIRECTORY},
                {u"\\Tree\\Sub\\Deeper\\", "", ce::FILE_ATTRIBUTE_DIRECTORY}}));
}

}  // namespace
}  // namespace uvo
