// The option page: the categories of a custom backup.
#include <algorithm>
#include <array>

#include "pagekit/page_behaviour.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/message_box.h"
#include "resources/resource.h"
#include "shared/program_state.h"
#include "wizard/wizard_pages.h"

namespace uvo {

namespace {

// Sent by the page to itself during WM_INITDIALOG.
constexpr std::uint32_t kFillListMessage = ce::WM_USER + 1;
// List view checkboxes use state image 1 for unticked and 2 for ticked.
constexpr std::uint32_t kUntickedImage = 1;

// The order must match CategoryFields: the tick of item 1, "Emails", is stored in the field at
// index 1.
constexpr std::array<const char16_t*, 4> kCategoryNames = {u"PIM Date (Task ,Appointment....", u"Emails", u"Registry",
                                                           u"My Documents"};

// The fields in the order of the list's items.
std::array<std::int32_t*, 4> CategoryFields() {
  // These point into the shared Categories, so writing through them changes the selection itself.
  return {&Categories.pimData, &Categories.emails, &Categories.registry, &Categories.myDocuments};
}

// Looks at Categories and not at the list, so ReadCategorySelection has to run first.
bool NothingSelected() {
  for (std::int32_t* field : CategoryFields())
    if (*field != 0) return false;
  return true;
}

void FillListWithWaitCursor(ce::WindowHandle page) {
  ce::WindowHandle list = ce::GetDlgItem(page, IDC_CATEGORY_LIST);
  {
    WaitCursor wait;
    // Drawing is off while items are added, so the list doesn't repaint for each one; it must be
    // turned on again afterwards.
    ce::SendMessage(list, ce::WM_SETREDRAW, 0, 0);
    FillCategoryList(list);
  }
  ce::SendMessage(list, ce::WM_SETREDRAW, 1, 0);
}

bool OptionPageCommand(ce::WindowHandle page, std::uint16_t command) {
  if (command != kPageNext) return false;
  ReadCategorySelection(ce::GetDlgItem(page, IDC_CATEGORY_LIST));
  if (NothingSelected()) {
    ce::MessageBox({}, u"Please select items you want to save!", u"Notification", ce::MB_OK | ce::MB_SETFOREGROUND);
  } else {
    OpenPage(u"IDD_PATHMENU", page, PathPageProc);
  }
  // Next counts as handled even when nothing is ticked; the page then just stays open.
  return true;
}

}  // namespace

void FillCategoryList(ce::WindowHandle list) {
  for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
    ce::ListViewItem item;
    item.mask = ce::LVIF_TEXT | ce::LVIF_STATE;
    item.item = static_cast<int>(i);
    item.text = kCategoryNames[i];
    // The image index sits in bits 12 to 15 of the state, so 1 becomes 0x1000.
    item.state = ce::IndexToStateImageMask(kUntickedImage);
    item.stateMask = ce::LVIS_STATEIMAGEMASK;
    ce::SendMessage(list, ce::LVM_INSERTITEM, 0, reinterpret_cast<ce::LPARAM>(&item));
  }
}

void ReadCategorySelection(ce::WindowHandle list) {
  auto fields = CategoryFields();
  // A negative count would become a huge size_t, hence the limit at 0.
  auto count = static_cast<std::size_t>(std::max<ce::LRESULT>(ce::SendMessage(list, ce::LVM_GETITEMCOUNT, 0, 0), 0));
  for (std::size_t i = 0; i < count && i < fields.size(); ++i) {
    // Shifting by 12 gives the image index back: 0x2000 becomes 2, ticked, and 0x1000 becomes 1,
    // unticked.
    auto state = static_cast<std::uint32_t>(
                     ce::SendMessage(list, ce::LVM_GETITEMSTATE, static_cast<ce::WPARAM>(i), ce::LVIS_STATEIMAGEMASK)) >>
                 12;
    // Anything but the unticked image counts as ticked; an unticked item clears
    // its field, so a tick taken back after going Back and Next again is gone.
    *fields[i] = state != kUntickedImage ? 1 : 0;
  }
}

std::intptr_t OptionPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  switch (message) {
    case ce::WM_INITDIALOG:
      SetUpPage(page);
      // Set before the list is filled, because the items' state images belong to the checkbox
      // style. A mask of 0 applies the whole style value.
      ce::SendMessage(ce::GetDlgItem(page, IDC_CATEGORY_LIST), ce::LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                      ce::LVS_EX_CHECKBOXES | ce::LVS_EX_FULLROWSELECT);
      // Sent, not posted, so the list is filled before WM_INITDIALOG returns.
      ce::SendMessage(page, kFillListMessage, 0, 0);
      return 1;
    case kFillListMessage:
      FillListWithWaitCursor(page);
      return 1;
    default:
      return HandlePageMessage(page, message, wParam, OptionPageCommand);
  }
}

}  // namespace uvo
