// The file page: the backup file's name and the folder it goes to.
#include <algorithm>
#include <string>
#include <vector>

#include "archive/folder_archiver.h"
#include "pagekit/page_behaviour.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/storage_cards.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/message_box.h"
#include "resources/resource.h"
#include "shared/program_state.h"
#include "wizard/path_page.h"
#include "wizard/wizard_pages.h"

namespace uvo {

namespace {

// Adds names without a leading backslash, because GoNext puts one in front of whatever the box
// holds. The cards go in first, so the box opens on the first card, or on My Documents when the
// device has none.
void FillLocations(ce::WindowHandle box) {
  ce::FindData card;
  if (ce::FindHandle cards = ce::FindFirstFlashCard(card)) {
    do {
      if (!card.name.empty()) ce::SendMessage(box, ce::CB_ADDSTRING, 0, reinterpret_cast<ce::LPARAM>(card.name.c_str()));
    } while (ce::FindNextFlashCard(cards, card));
    ce::FindClose(cards);
  }
  ce::SendMessage(box, ce::CB_ADDSTRING, 0, reinterpret_cast<ce::LPARAM>(u"My Documents"));
  ce::SendMessage(box, ce::CB_SETCURSEL, 0, 0);
}

void GoNext(ce::WindowHandle page) {
  // Brings StorageCardIds up to date before the summary page opens, since the estimate's walk
  // leaves cards out by that list.
  ListStorageCards();
  std::u16string fileName = BackupFileNameFor(ce::GetDlgItemText(page, IDC_FILE_NAME));
  std::u16string folder = u"\\" + ce::GetDlgItemText(page, IDC_LOCATION);
  // Tested on the local copies: a refused pair leaves BackupFileName and TargetFolder as they
  // were, and the page stays open for another try.
  if (!FitsDevicePath(folder, fileName)) {
    ce::MessageBox(page, kPathTooLongText, u"UVO Backup", ce::MB_OK | ce::MB_ICONWARNING);
    return;
  }
  // Both have to be set before ConfirmOverwrite, which looks for BackupFileName in the folder and
  // may open the summary page.
  BackupFileName = std::move(fileName);
  TargetFolder = std::move(folder);
  ConfirmOverwrite(TargetFolder, page);
}

// Back clears the categories; Done leaves them as they are.
bool PathPageCommand(ce::WindowHandle page, std::uint16_t command) {
  if (command == kPageBack) Categories = CategorySelection{};
  if (command != kPageNext) return false;
  GoNext(page);
  return true;
}

}  // namespace

std::u16string DefaultBackupFileName(const ce::SystemTime& date) {
  return u"BackUp" +
         ce::FromUtf8(std::to_string(date.year) + "_" + std::to_string(date.month) + "_" + std::to_string(date.day)) +
         u".exe";
}

std::u16string BackupFileNameFor(std::u16string_view typed) {
  // The length test keeps the index in range. Only a dot in that one place counts: "a.b" is too
  // short and becomes "a.b.exe", and "photo.jpeg" becomes "photo.jpeg.exe".
  if (typed.size() >= 4 && typed[typed.size() - 4] == u'.') return std::u16string(typed);
  return std::u16string(typed) + u".exe";
}

bool FitsDevicePath(std::u16string_view folder, std::u16string_view fileName) {
  // The 1 is the backslash between the two. "\My Documents" has 13 characters, which leaves 245
  // for the name: 13 + 1 + 245 = 259.
  return folder.size() + 1 + fileName.size() < kMaxPath;
}

void ConfirmOverwrite(std::u16string_view folder, ce::WindowHandle page) {
  const std::vector<ce::FindData> entries = ce::ListFolder(folder);
  const bool exists = std::any_of(entries.begin(), entries.end(), [](const ce::FindData& entry) {
    return ce::CompareNoCase(entry.name, BackupFileName) == 0;
  });
  if (exists) {
    int answer = ce::MessageBox(page, u"File already exists.Do you want to overwrite it", u"UVO Backup", ce::MB_YESNO);
    // Any other answer leaves the file page on top, with the new name and folder already stored.
    if (answer != ce::IDYES) return;
    ce::DeleteFile(std::u16string(folder) + u"\\" + BackupFileName);
  }
  OpenPage(u"IDD_NOTICE", page, NoticePageProc);
}

std::intptr_t PathPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  if (message != ce::WM_INITDIALOG) return HandlePageMessage(page, message, wParam, PathPageCommand);
  SetUpPage(page);
  ce::SetDlgItemText(page, IDC_FILE_NAME, DefaultBackupFileName(ce::GetLocalTime()));
  FillLocations(ce::GetDlgItem(page, IDC_LOCATION));
  return 1;
}

}  // namespace uvo
