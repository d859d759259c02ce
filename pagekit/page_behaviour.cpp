/*
 * Handles the messages of a dialog page and opens further pages on top of it. HandlePageMessage
 * sends the opening message to SetUpPage, which creates the menu bar and leaves it in PageMenuBar,
 * and offers a command to the page's own handler before the shared ones. A page ends either by
 * EndDialog, which gives its opener a result, or by the quit request.
 */
#include "pagekit/page_behaviour.h"

#include "platform/ui/shell.h"

namespace uvo {

ce::WindowHandle PageMenuBar;

namespace {
constexpr std::uint16_t kPageMenuBarResource = 102;
}  // namespace

ce::WindowHandle CreatePageMenuBar(ce::WindowHandle page) {
  ce::ShMenuBarInfo bar;
  bar.parent = page;
  bar.menuId = kPageMenuBarResource;
  bar.instance = gMivoApp.programInstance;
  // A failed creation clears the handle, so PageMenuBar does not keep the bar of an earlier page.
  PageMenuBar = ce::SHCreateMenuBar(&bar) ? bar.menuBar : ce::WindowHandle{};
  return PageMenuBar;
}

void SetUpPage(ce::WindowHandle page) {
  ce::SHInitDialog(ce::ShInitDialogInfo{ce::SHIDIM_FLAGS, page, kDefaultInitFlags});
  CreatePageMenuBar(page);
}

void PostQuitRequest() { ce::PostQuitMessage(0); }

std::intptr_t HandlePageMessage(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam,
                                CommandHandler onCommand) {
  switch (message) {
    case ce::WM_INITDIALOG:
      SetUpPage(page);
      return 1;
    case ce::WM_CLOSE:
      PostQuitRequest();
      return 1;
    case ce::WM_COMMAND:
      break;
    default:
      return 0;
  }
  const std::uint16_t command = ce::LOWORD(wParam);
  // A handler that returns true replaces the shared action: AboutBoxCommand does so for every
  // command, so none of its commands reaches the switch below.
  if (onCommand && onCommand(page, command)) return 1;
  switch (command) {
    case kPageDone:
      ce::EndDialog(page, 1);
      return 1;
    case kPageBack:
      ce::EndDialog(page, kPageBack);
      return 1;
    case kPageCancel:
      PostQuitRequest();
      return 1;
    case kPageAbout:
      OpenPage(u"IDD_ABOUTBOX", page, AboutBoxProc);
      return 1;
    default:
      return 0;
  }
}

std::intptr_t OpenPage(std::u16string_view templateName, ce::WindowHandle parent, PageProc pageProc) {
  return MivoDialgoBox(gMivoApp.programInstance, templateName, parent, pageProc);
}

WaitCursor::WaitCursor() { ce::SetCursor(ce::LoadCursor({}, ce::IDC_WAIT)); }
WaitCursor::~WaitCursor() { ce::SetCursor(ce::LoadCursor({}, ce::IDC_ARROW)); }

}  // namespace uvo
