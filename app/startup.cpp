#include "app/startup.h"

#include "app/run_mode.h"
#include "archive/backup_file.h"
#include "engine/restore_engine.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "schedule/schedule_launch.h"
#include "schedule/schedule_profile.h"
#include "shared/program_state.h"

namespace uvo {
namespace {

void OpenPage(std::u16string_view templateBaseName, PageProc pageProc) {
  MivoDialgoBox(ProgramInstance, templateBaseName, {}, pageProc);
}

}  // namespace

int RunStartup(ce::ModuleHandle instance, const StartupPages& pages) {
  ProgramPath = ce::GetModuleFileName().substr(0, kMaxPath);

  // One interactive copy: bring it forward (with its active pop-up) and end. A
  // launch at the scheduled minute keeps the schedule going first, or an open
  // wizard would end it for good.
  if (ce::WindowHandle running = ce::FindWindow(u"", kMainMenuCaption)) {
    const ce::SystemTime now = ce::GetLocalTime();
    if (MatchSchedule(ReadScheduleKeys(MakeScheduleProfilePath()), now) != ScheduleMatch::kNone) {
      RegisterNextDayLaunch(now);
    }
    ce::SetForegroundWindow(ce::WindowHandle{running.value | 1});
    return 0;
  }

  ProgramInstance = instance;
  ce::ModuleHandle resourceInstance;
  Mivo_InitApp(instance, &resourceInstance);

  ce::InitCommonControls();
  const ce::InitCommonControlsExRecord dateClasses{sizeof(ce::InitCommonControlsExRecord), ce::ICC_DATE_CLASSES};
  ce::InitCommonControlsEx(&dateClasses);

  // A backup that lost its trailer is named before anything on the device changes.
  const ProgramFile own = ExamineProgramFile(ProgramPath);
  if (!own.signature && !own.damage.empty()) {
    ce::MessageBox({}, std::u16string(kDamagedBackupText) + u"\n" + ce::FromUtf8(own.damage), u"UVO Backup",
                   ce::MB_OK | ce::MB_ICONERROR);
    return 1;
  }

  for (std::u16string_view leftover : kLeftoverFiles) ce::DeleteFile(leftover);

  // A declined restore returns with the quit request pending; the restore checks a damaged trailer.
  if (own.signature) OpenPage(u"IDD_SFX", pages.restore);

  const ce::SystemTime now = ce::GetLocalTime();
  ScheduleProfilePath = MakeScheduleProfilePath();
  const ScheduleKeys keys = ReadScheduleKeys(ScheduleProfilePath);
  switch (MatchSchedule(keys, now)) {
    case ScheduleMatch::kScheduledDay:
      BackupMode = kScheduledBackup;
      TargetFolder = ReadScheduleFolder(ScheduleProfilePath).substr(0, kMaxPath);
      BackupFileName = ce::FromUtf8(DatedFileName(now));
      OpenPage(u"IDD_PROCESS", pages.backupProgress);
      break;
    case ScheduleMatch::kUnscheduledDay:
      // Nothing is shown on a day off; the next day's launch keeps the schedule going.
      RegisterNextDayLaunch(now);
      ce::PostQuitMessage(0);
      break;
    case ScheduleMatch::kNone: break;
  }

  OpenPage(u"IDD_MAINMENU", pages.mainMenu);
  // A run ends by the quit request; an unattended backup that failed gives it a non-zero code.
  return ce::IsQuitPending() ? ce::QuitExitCode() : 0;
}

}  // namespace uvo
