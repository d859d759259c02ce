/*
 * Gives wizard pages their common setup and commands: a page procedure calls SetUpPage when its
 * dialog opens, HandleSharedCommand then deals with Back, Cancel and About, and OpenPage puts a
 * further page on top of its parent.
 */
#include "wizard/page_behaviour.h"

#include "platform/ui/shell.h"
#include "wizard/wizard_pages.h"

namespace uvo {

// Holds the bar created last, shared by all pages; empty if that creation failed.
ce::WindowHandle PageMenuBar;

namespace {
constexpr std::uint16_t kPageMenuBarResource = 102;
}  // namespace

ce::WindowHandle CreatePageMenuBar(ce::WindowHandle page) {
  ce::ShMenuBarInfo bar;
  bar.parent = page;
  bar.menuId = kPageMenuBarResource;
  bar.instance = gMivoApp.programInstance;
  PageMenuBar = ce::SHCreateMenuBar(&bar) ? bar.menuBar : ce::WindowHandle{};
  return PageMenuBar;
}

void SetUpPage(ce::WindowHandle page) {
  ce::SHInitDialog(ce::ShInitDialogInfo{ce::SHIDIM_FLAGS, page, kDefaultInitFlags});
  CreatePageMenuBar(page);
}

void PostQuitRequest() { ce::PostQuitMessage(0); }

bool HandleSharedCommand(ce::WindowHandle page, std::uint16_t command) {
  switch (command) {
    case kBackCommand:
      // Closes this page alone, while Cancel posts a quit message for the thread.
      ce::EndDialog(page, kBackCommand);
      return true;
    case kCancelCommand:
      PostQuitRequest();
      return true;
    case kAboutCommand:
      OpenPage(u"IDD_ABOUTBOX", page, AboutBoxProc);
      return true;
    default:
      return false;
  }
}

std::intptr_t OpenPage(std::u16string_view templateName, ce::WindowHandle parent, PageProc pageProc) {
  return MivoDialgoBox(gMivoApp.programInstance, templateName, parent, pageProc);
}

WaitCursor::WaitCursor() { ce::SetCursor(ce::LoadCursor({}, ce::IDC_WAIT)); }
WaitCursor::~WaitCursor() { ce::SetCursor(ce::LoadCursor({}, ce::IDC_ARROW)); }

}  // namespace uvo
