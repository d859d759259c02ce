// The window system's demonstration page: every control the pages use on one
// full-screen dialog with a menu bar, the input panel helper and a message box.
// Run it under a UI script (UVO_UI_SCRIPT) or in a window (UVO_DISPLAY=window),
// on a device through uvo-device run;
// at the end it prints the controls' state, so that a script's effect shows.
#include <cstdio>
#include <string>

#include "platform/kernel/device_paths.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/program/program_entry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/shell.h"

namespace {

using namespace ce;

// Fills a dialog with sample data, runs it modally and prints what its controls held. Fill runs on
// WM_INITDIALOG, and two of the buttons call Summary, whose text is kept in gSummary because the
// controls are gone by the time DialogBoxParam returns to WinMain. Ending through WM_CLOSE takes
// no summary, so only the result is filled in.
std::u16string gSummary;

void Fill(WindowHandle page) {
  ShInitDialogInfo init{SHIDIM_FLAGS, page, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
  SHInitDialog(init);
  ShMenuBarInfo bar;
  bar.parent = page;
  bar.menuId = 102;
  bar.instance = GetProgramModule();
  SHCreateMenuBar(&bar);
  CreateWindowEx(0, kTabControlClassName, u"", 0, 0, 0, 0, 0, page, 0);
  CreateWindowEx(0, kSipPrefClassName, u"", 0, 0, 0, 0, 0, page, 0);

  WindowHandle list = GetDlgItem(page, 1043);
  // Mask and value are equal, so just these bits are switched on and the other extended styles
  // stay as they are.
  SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x24, 0x24);
  const char16_t* items[] = {u"PIM Date (Task ,Appointment....", u"Emails", u"Registry", u"My Documents"};
  for (int i = 0; i < 4; ++i) {
    ListViewItem item;
    item.mask = LVIF_TEXT;
    // The list view takes the position from the record, not from wParam, so counting up keeps the
    // array's order.
    item.item = i;
    item.text = items[i];
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  }
  for (const char16_t* folder : {u"\\Storage Card\\UVO_BACKUP", u"\\My Documents\\UVO_BACKUP"})
    SendMessage(GetDlgItem(page, 1065), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(folder));
  // Comes after the strings are added, since the selection refers to an existing entry.
  SendMessage(GetDlgItem(page, 1065), CB_SETCURSEL, 0, 0);
  SendMessage(GetDlgItem(page, 1030), BM_SETCHECK, BST_CHECKED, 0);
  SendMessage(GetDlgItem(page, 1006), PBM_SETPOS, 40, 0);
  SystemTime nine{2006, 5, 0, 14, 9, 5, 0, 0};
  SendMessage(GetDlgItem(page, 1059), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&nine));
  SetDlgItemText(page, 1001, u"BackUp2006_5_14.exe");
}

std::u16string Summary(WindowHandle page) {
  std::u16string s = u"edit=" + GetDlgItemText(page, 1001) + u"\ncombo=" + GetDlgItemText(page, 1065);
  for (int id : {1057, 1064, 1086, 1087, 1030, 1031})
    s += u"\ncheck " + FromUtf8(std::to_string(id)) + u"=" +
         (SendMessage(GetDlgItem(page, id), BM_GETCHECK, 0, 0) ? u"1" : u"0");
  WindowHandle list = GetDlgItem(page, 1043);
  s += u"\nticked=";
  // The shift brings the state image down to a plain number, 0x2000 to 2. Indexes are joined
  // without a separator, so rows 0 and 2 print as "02".
  for (int i = 0; i < SendMessage(list, LVM_GETITEMCOUNT, 0, 0); ++i)
    if ((SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), 0xF000) >> 12) == 2)
      s += FromUtf8(std::to_string(i));
  s += u"\nanswer=" + GetDlgItemText(page, 1080);
  return s;
}

std::intptr_t DemoPageProc(WindowHandle page, std::uint32_t message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: Fill(page); return 1;
    // Returning 1 keeps DefDlgProc from turning the close into command 2.
    case WM_CLOSE: PostQuitMessage(0); return 1;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case 1:
          // The controls are read before EndDialog, while the dialog still exists. Enter also
          // arrives as command 1 when no default button is found.
          gSummary = Summary(page);
          EndDialog(page, 1);
          return 1;
        case 1028: {
          int answer = MessageBox(page, u"Do you want to continue?", u"Demo", MB_YESNO | MB_ICONQUESTION);
          SetDlgItemText(page, 1080, answer == IDYES ? u"Answer: Yes" : u"Answer: No");
          return 1;
        }
        case 1029:
          gSummary = Summary(page);
          // Leaves the modal loop without EndDialog, so the printed result is 0, not 1.
          PostQuitMessage(0);
          return 1;
        case 40003: MessageBox(page, u"The window system's demonstration page", u"About", MB_OK | MB_ICONINFORMATION); return 1;
        // Command 2, which Escape sends, ends up here and leaves the page open.
        default: return 0;
      }
    default: return 0;
  }
}

}  // namespace

int WinMain(ce::ModuleHandle instance, ce::ModuleHandle, const char16_t*, int) {
  using namespace ce;
  InitCommonControls();
  std::intptr_t result = DialogBoxParam(instance, ResourceName(u"IDD_DEMO_P"), {}, DemoPageProc, 0);
  std::printf("result=%d\n%s\n", static_cast<int>(result), ToUtf8(gSummary).c_str());
  // -1 means the dialog could not be found or created, and becomes exit code 1.
  return result == -1 ? 1 : 0;
}
