/*
 * Runs the three wizard pages that set up the scheduled backup. Each page procedure fills its page
 * on WM_INITDIALOG and hands the messages it does not treat itself, together with its own command
 * handler, to HandlePageMessage. The choices travel from page to page in the globals
 * ScheduleSettings, ScheduleTime and ScheduleFolder, which the last page shows and then saves. The
 * stored profile and the registered launch are touched only by SwitchScheduleOff and SaveSchedule.
 */
#include "schedule/pages/schedule_pages.h"

#include <string>

#include "dialogkit/dialog_kit.h"
#include "pagekit/page_behaviour.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/storage_cards.h"
#include "platform/notify/run_app_at_time.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/message_box.h"
#include "resources/resource.h"
#include "schedule/schedule_launch.h"
#include "schedule/schedule_profile.h"
#include "schedule/schedule_settings.h"
#include "shared/program_state.h"

namespace uvo {
namespace {

constexpr std::u16string_view kMyDocumentsFolder = u"\\My Documents\\UVO_BACKUP";

// The check boxes of the schedule page and the weekday (index into
// kScheduleDays) each one ticks.
struct DayBox {
  int id;
  std::size_t day;
};
// The second value is the position in kScheduleDays, not the number stored for the day, which for
// Sunday is 7.
constexpr DayBox kDayBoxes[] = {{IDC_SCHEDULE_SUN, 0},  {IDC_SCHEDULE_MON, 1}, {IDC_SCHEDULE_TUES, 2},
                                {IDC_SCHEDULE_WED, 3},  {IDC_SCHEDULE_THURS, 4}, {IDC_SCHEDULE_FRI, 5},
                                {IDC_SCHEDULE_SAT, 6}};


bool IsChecked(ce::WindowHandle page, int id) {
  return ce::SendMessage(ce::GetDlgItem(page, id), ce::BM_GETCHECK, 0, 0) == static_cast<ce::LRESULT>(ce::BST_CHECKED);
}

void Check(ce::WindowHandle page, int id) {
  ce::SendMessage(ce::GetDlgItem(page, id), ce::BM_SETCHECK, ce::BST_CHECKED, 0);
}

// Switches the schedule off: no more launches, no profile.
void SwitchScheduleOff() {
  // A null time cancels the registered launch. It goes before the profile, so that no launch is
  // left to find the profile missing; the result of DeleteFile is ignored, since there may be no
  // profile yet.
  ce::RunAppAtTime(ce::GetModuleFileName(), nullptr);
  ce::DeleteFile(ScheduleProfilePath);
}

// Only the time and the two options follow the box; the weekdays can be changed either way. The
// flag set last decides whether IDC_NEXT moves on or switches the schedule off, so it must match
// the button's text.
void EnableScheduling(ce::WindowHandle page, bool enabled) {
  for (int id : {IDC_SCHEDULE_TIME, IDC_SCHEDULE_RESET, IDC_SCHEDULE_OFF})
    ce::EnableWindow(ce::GetDlgItem(page, id), enabled);
  ce::SetDlgItemText(page, IDC_NEXT, enabled ? u"Next" : u"Finish");
  ScheduleSettings.enabled = enabled;
}

void InitSchedulePage(ce::WindowHandle page) {
  SetUpPage(page);
  // The settings are global and outlive the page, so each opening starts from a fresh record; a
  // saved profile is not read back. Record and boxes must be set alike here, because later only
  // the box that was clicked is read.
  ScheduleSettings = ScheduleSettingsRecord{};
  for (const DayBox& box : kDayBoxes) {
    Check(page, box.id);
    ScheduleSettings.*kScheduleDays[box.day].field = kScheduleDays[box.day].number;
  }
  Check(page, IDC_SCHEDULE_RESET);
  ScheduleSettings.reset = 1;
}

bool ScheduleCommand(ce::WindowHandle page, std::uint16_t command) {
  for (const DayBox& box : kDayBoxes)
    if (command == box.id) {
      const ScheduleDay& day = kScheduleDays[box.day];
      // A ticked day holds its own number and an unticked one 0, so a nonzero field means that the
      // day is chosen; ScheduledDaysText relies on this.
      ScheduleSettings.*day.field = IsChecked(page, box.id) ? day.number : 0;
      return true;
    }
  switch (command) {
    case IDC_SCHEDULE_ENABLE: EnableScheduling(page, IsChecked(page, IDC_SCHEDULE_ENABLE)); break;
    case IDC_SCHEDULE_RESET: ScheduleSettings.reset = IsChecked(page, IDC_SCHEDULE_RESET) ? 1 : 0; break;
    case IDC_SCHEDULE_OFF: ScheduleSettings.off = IsChecked(page, IDC_SCHEDULE_OFF) ? 2 : 0; break;
    case IDC_NEXT:
      if (ScheduleSettings.enabled) {
        // The picker is read only here, so ScheduleTime holds the time shown when Next was
        // pressed; the message fills it through the pointer in LPARAM.
        ce::SendMessage(ce::GetDlgItem(page, IDC_SCHEDULE_TIME), ce::DTM_GETSYSTEMTIME, 0,
                        reinterpret_cast<ce::LPARAM>(&ScheduleTime));
        OpenPage(u"IDD_SCHPATH", page, ScheduleFolderPageProc);
      } else {
        SwitchScheduleOff();
        PostQuitRequest();
      }
      break;
    case kPageDone: break;  // the first page stays open on Done
    default: return false;
  }
  return true;
}

// Every storage card's UVO_BACKUP folder; with no card, the one in My Documents.
void FillFolderList(ce::WindowHandle page) {
  ce::WindowHandle list = ce::GetDlgItem(page, IDC_SCHEDULE_FOLDER);
  ce::FindData card;
  ce::FindHandle cards = ce::FindFirstFlashCard(card);
  // The body runs once even when no card was found: card.name is then still empty and the My
  // Documents folder is added. With cards, each pass adds one folder, such as \Storage
  // Card\UVO_BACKUP.
  do {
    std::u16string folder = card.name.empty() ? std::u16string(kMyDocumentsFolder)
                                              : u"\\" + card.name + u"\\UVO_BACKUP";
    ce::SendMessage(list, ce::CB_ADDSTRING, 0, reinterpret_cast<ce::LPARAM>(folder.c_str()));
  } while (cards && ce::FindNextFlashCard(cards, card));
  if (cards) ce::FindClose(cards);
  ce::SendMessage(list, ce::CB_SETCURSEL, 0, 0);
}

// Takes the chosen or typed folder when the schedule profile can carry it.
bool TakeFolder(ce::WindowHandle page) {
  std::u16string folder = ce::GetDlgItemText(page, IDC_SCHEDULE_FOLDER);
  // ScheduleFolder changes only when the check passes, so a refused name leaves the earlier value
  // and FolderCommand stays on this page.
  switch (CheckScheduleFolder(folder)) {
    case FolderFault::None: ScheduleFolder = std::move(folder); return true;
    case FolderFault::TooLong:
      ce::MessageBox(page,
                     u"The folder name is too long for a scheduled backup. Please choose a folder of at most " +
                         ce::FromUtf8(std::to_string(kMaxScheduleFolder)) + u" characters.",
                     u"Notification", ce::MB_OK | ce::MB_SETFOREGROUND);
      return false;
    case FolderFault::Unstorable:
      ce::MessageBox(page,
                     u"A scheduled backup cannot keep this folder name. Please choose a folder whose name holds "
                     u"only Western European letters and does not begin or end with a space or end with \"+\".",
                     u"Notification", ce::MB_OK | ce::MB_SETFOREGROUND);
      return false;
  }
  return false;
}

bool FolderCommand(ce::WindowHandle page, std::uint16_t command) {
  if (command != IDC_NEXT) return false;
  if (TakeFolder(page)) OpenPage(u"IDD_SCHFINISH", page, ScheduleFinishPageProc);
  return true;
}

// Lists the ticked days in table order, as in "MON,FRI"; with no day ticked the text is empty,
// which the wizard accepts.
std::u16string ScheduledDaysText() {
  std::u16string days;
  for (const ScheduleDay& day : kScheduleDays)
    if (ScheduleSettings.*day.field != 0) days += (days.empty() ? u"" : u",") + ce::FromUtf8(day.key);
  return days;
}

void InitFinishPage(ce::WindowHandle page) {
  ce::SetDlgItemText(page, IDC_SCHEDULE_DAYS_SHOWN, ScheduledDaysText());
  // Numbers are not padded: 8:30 with 0 seconds shows as "At 8:30:0".
  ce::SetDlgItemText(page, IDC_SCHEDULE_TIME_SHOWN,
                     u"At " + ce::FromUtf8(ScheduleTimeOfDay(ScheduleTime) + ":" + std::to_string(ScheduleTime.second)));
  ce::SetDlgItemText(page, IDC_SCHEDULE_FOLDER_SHOWN, ScheduleFolder);
}

// Saves the schedule and registers its first launch; a launch is registered
// only for a profile that was written whole.
void SaveSchedule(ce::WindowHandle page) {
  // One clock reading serves the profile and the launch, so both are worked out from the same day
  // even around midnight.
  const ce::SystemTime now = ce::GetLocalTime();
  if (WriteScheduleProfile(ScheduleProfilePath, ScheduleSettings, ScheduleTime, ScheduleFolder, now)) {
    // A time already past today moves to tomorrow: 22:15 chosen at 23:00 on 31 March is launched
    // on 1 April.
    const ce::SystemTime launch = NextScheduledLaunch(now, ScheduleTime);
    ce::RunAppAtTime(ce::GetModuleFileName(), &launch);
  } else {
    // The old profile is gone: its launches would find no schedule and open the wizard unattended.
    ce::RunAppAtTime(ce::GetModuleFileName(), nullptr);
    ce::MessageBox(page,
                   u"The schedule could not be saved in " + ScheduleProfilePath +
                       u". No scheduled backup will run.",
                   u"UVO Backup", ce::MB_OK | ce::MB_ICONERROR | ce::MB_SETFOREGROUND);
  }
  PostQuitRequest();
}

bool FinishCommand(ce::WindowHandle page, std::uint16_t command) {
  if (command != IDC_SCHEDULE_FINISH) return false;
  SaveSchedule(page);
  return true;
}

}  // namespace

std::intptr_t SchedulePageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  switch (message) {
    case ce::WM_INITDIALOG: InitSchedulePage(page); return 1;
    default: return HandlePageMessage(page, message, wParam, ScheduleCommand);
  }
}

std::intptr_t ScheduleFolderPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  switch (message) {
    case ce::WM_INITDIALOG:
      SetUpPage(page);
      FillFolderList(page);
      return 1;
    default: return HandlePageMessage(page, message, wParam, FolderCommand);
  }
}

std::intptr_t ScheduleFinishPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  switch (message) {
    case ce::WM_INITDIALOG: InitFinishPage(page); return 1;
    case ce::WM_CLOSE: return 1;  // closing does not leave the summary
    default: return HandlePageMessage(page, message, wParam, FinishCommand);
  }
}

}  // namespace uvo
