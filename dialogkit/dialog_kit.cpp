/*
 * Opens pages as modal dialogs and stands between the window system and each page's own procedure.
 * MivoDialgoBox creates a DialogContext, picks the template by screen shape and passes the context
 * to KitDialogProc with WM_INITDIALOG. From then on the context hangs on the window, and each
 * message finds it there to decide what the kit does itself and what goes to the page.
 * Mivo_InitApp has to run first, since rearranging reads its templates from the module recorded in
 * gMivoApp.
 */
#include "dialogkit/dialog_kit.h"

#include <memory>
#include <new>
#include <string>

#include "dialogkit/chrome.h"
#include "dialogkit/control_fonts.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/message_box.h"

namespace uvo {

MivoAppState gMivoApp;

namespace {

// These suffixes, the slot constants below and DialogContext::templateNames share one order;
// change them together.
constexpr const char16_t* kLayoutSuffixes[3] = {u"_P", u"_L", u"_S"};
constexpr std::size_t kPortrait = 0, kLandscape = 1, kSquare = 2;

// The template slot that fits the screen's shape right now.
std::size_t LayoutForScreen() {
  int width = ce::GetSystemMetrics(ce::SM_CXSCREEN);
  int height = ce::GetSystemMetrics(ce::SM_CYSCREEN);
  if (height > width) return kPortrait;
  if (width > height) return kLandscape;
  return kSquare;
}

// Without a page procedure each question is answered 0, which leaves the kit's defaults on.
std::intptr_t AskPage(DialogContext& context, ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam = 0,
                      ce::LPARAM lParam = 0) {
  return context.pageProc ? context.pageProc(page, message, wParam, lParam) : 0;
}

std::intptr_t InitialisePage(DialogContext& context, ce::WindowHandle page, ce::WPARAM wParam) {
  // Must come before the questions and the full-screen set-up: messages sent meanwhile, such as
  // WM_SIZE, find the context only through this slot.
  ce::SetWindowLong(page, ce::GWL_USERDATA, reinterpret_cast<ce::LPARAM>(&context));
  context.noHeader = AskPage(context, page, MIVO_QUERY_NO_HEADER) != 0;
  context.noRelayout = AskPage(context, page, MIVO_QUERY_NO_RELAYOUT) != 0;
  context.noMenuBar = AskPage(context, page, MIVO_QUERY_NO_MENUBAR) != 0;
  context.noBackground = AskPage(context, page, MIVO_QUERY_NO_BACKGROUND) != 0;
  auto flags = static_cast<std::uint32_t>(AskPage(context, page, MIVO_QUERY_INIT_FLAGS));
  // Resizes the page, which brings a WM_SIZE before the page's WM_INITDIALOG, so noRelayout has to
  // be settled by now. An answer of 0 selects the default flags, so a page cannot ask for no flags
  // at all.
  ce::SHInitDialog(ce::ShInitDialogInfo{ce::SHIDIM_FLAGS, page, flags ? flags : kDefaultInitFlags});

  if (!context.noMenuBar) {
    ce::ShMenuBarInfo bar;
    bar.size = 36;
    bar.parent = page;
    bar.flags = ce::SHCMBF_EMPTYBAR;
    if (ce::SHCreateMenuBar(&bar)) {
      context.menuBarWindow = bar.menuBar;
      context.menuBarMenu =
          ce::MenuHandle{static_cast<std::uint32_t>(ce::SendMessage(bar.menuBar, ce::SHCMBM_GETMENU, 0, 0))};
    }
  }
  // Both helpers are created without size or the visible style, so they never show on the page.
  context.tabWindow = ce::CreateWindowEx(0, ce::kTabControlClassName, u"", 0, 0, 0, 0, 0, page, 0);
  context.sipPrefWindow = ce::CreateWindowEx(0, ce::kSipPrefClassName, u"", 0, 0, 0, 0, 0, page, 0);
  // Runs before the page's own initialisation, so a page can still change a font there.
  ApplyControlFonts(page);
  return AskPage(context, page, ce::WM_INITDIALOG, wParam, reinterpret_cast<ce::LPARAM>(&context));
}

void RelayoutPage(DialogContext& context, ce::WindowHandle page) {
  // The page is told before any control moves, and also on a square screen, where the kit moves
  // nothing.
  AskPage(context, page, MIVO_NOTIFY_RELAYOUT);
  std::size_t layout = LayoutForScreen();
  if (layout == kSquare) return;
  ApplyTemplateLayout(gMivoApp.resourceInstance, page, context.templateNames[layout]);
}

void PaintPage(DialogContext& context, ce::WindowHandle page) {
  ce::PaintStruct paint;
  ce::DeviceContext dc = ce::BeginPaint(page, &paint);
  std::u16string title = ce::GetWindowText(page).substr(0, 255);
  if (!context.noHeader) PaintHeader(dc, title);
  // The page draws after the header, into the same device context, which is valid only until
  // EndPaint below.
  AskPage(context, page, MIVO_NOTIFY_PAINT, static_cast<ce::WPARAM>(dc.value), reinterpret_cast<ce::LPARAM>(&paint));
  ce::EndPaint(page, &paint);
}

}  // namespace

DialogContext* PageContext(ce::WindowHandle page) {
  return reinterpret_cast<DialogContext*>(ce::GetWindowLong(page, ce::GWL_USERDATA));
}

std::u16string ResourceLibraryPath(std::u16string_view programPath) {
  std::size_t nameStart = programPath.find_last_of(u'\\');
  nameStart = nameStart == std::u16string_view::npos ? 0 : nameStart + 1;
  std::size_t dot = programPath.find_last_of(u'.');
  // A dot before the file name belongs to a folder: in "\Tool.d\Backup" the last dot is at 5 and
  // the name starts at 8, so nothing is cut off.
  if (dot != std::u16string_view::npos && dot >= nameStart) programPath = programPath.substr(0, dot);
  return std::u16string(programPath) + u"Res.dll";
}

int Mivo_InitApp(ce::ModuleHandle programInstance, ce::ModuleHandle* resourceInstanceOut) {
  ce::InitCommonControls();
  gMivoApp.programInstance = programInstance;
  gMivoApp.resourceInstance = programInstance;
  if (!resourceInstanceOut) return 1;
  if (ce::ModuleHandle library = ce::LoadLibrary(ResourceLibraryPath(ce::GetModuleFileName())))
    gMivoApp.resourceInstance = library;
  *resourceInstanceOut = gMivoApp.resourceInstance;
  return 1;
}

std::intptr_t MivoDialgoBox(ce::ModuleHandle instance, std::u16string_view templateBaseName, ce::WindowHandle parent,
                            PageProc pageProc) {
  // Owned here while the window holds a bare pointer; that works because DialogBoxParam returns
  // only after the page has closed.
  std::unique_ptr<DialogContext> context(new (std::nothrow) DialogContext());
  if (!context) {
    ce::SetLastError(ce::ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  context->pageProc = pageProc;
  // All three names are kept, not just the one opened, because a rotation needs the layout of the
  // other shape.
  for (std::size_t i = 0; i < 3; ++i) context->templateNames[i] = std::u16string(templateBaseName) + kLayoutSuffixes[i];
  context->backgroundColour = ce::GetSysColor(ce::COLOR_STATIC);
  context->backgroundBrush = ce::CreateSolidBrush(context->backgroundColour);

  const std::u16string& chosen = context->templateNames[LayoutForScreen()];
  std::intptr_t result = ce::DialogBoxParam(instance, ce::ResourceName(chosen), parent, KitDialogProc,
                                            reinterpret_cast<ce::LPARAM>(context.get()));
  // A page must not end itself with -1, since that result is taken as a failure to open.
  if (result == -1) {
    std::u16string text = u"Attempted to open dialog resource " + chosen + u", but failed with error " +
                          ce::FromUtf8(std::to_string(ce::GetLastError())) + u".";
    ce::MessageBox({}, text, u"MivoDialgoBox()", ce::MB_ICONERROR | ce::MB_TOPMOST);
  }
  // The font and brush are deleted only now, when no window of the page uses them any more.
  if (context->boldFont) ce::DeleteObject(context->boldFont);
  ce::DeleteObject(context->backgroundBrush);
  return result;
}

std::intptr_t KitDialogProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam) {
  if (message == ce::WM_INITDIALOG) {
    auto* context = reinterpret_cast<DialogContext*>(lParam);
    return context ? InitialisePage(*context, page, wParam) : 0;
  }
  DialogContext* context = PageContext(page);
  // Messages that arrive before WM_INITDIALOG, such as the dialog's font, find no context and stop
  // here unhandled.
  if (!context) return 0;
  switch (message) {
    case ce::WM_SIZE:
      // Controls are moved first, so the page handles WM_SIZE with the new arrangement in place.
      if (!context->noRelayout) RelayoutPage(*context, page);
      return AskPage(*context, page, message, wParam, lParam);
    case ce::WM_PAINT:
      PaintPage(*context, page);
      // Reports the message as handled; the page hears of painting through MIVO_NOTIFY_PAINT
      // instead of WM_PAINT.
      return 1;
    case ce::WM_ERASEBKGND:
      if (context->noBackground) return AskPage(*context, page, message, wParam, lParam);
      EraseDialogBackground(page, ce::DeviceContext{static_cast<std::uint32_t>(wParam)});
      return 1;
    case ce::WM_DESTROY:
      if (context->sipPrefWindow) {
        ce::DestroyWindow(context->sipPrefWindow);
        ce::DestroyWindow(context->tabWindow);
      }
      return AskPage(*context, page, message, wParam, lParam);
    default:
      return AskPage(*context, page, message, wParam, lParam);
  }
}

}  // namespace uvo
