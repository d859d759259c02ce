/*
 * Builds dialogs from binary templates, runs them modally and handles their keyboard. Creation
 * attaches a DialogExtra to the window with its font, base units and modal outcome; EndDialog
 * records the outcome there and the loop in DialogBoxIndirectParam picks it up. Queued messages
 * pass through IsDialogMessage, which acts on Tab, Enter and Escape and dispatches the rest.
 * DialogWindowProc then asks the program's procedure first and falls back to DefDlgProc.
 */
#include "platform/ui/dialog_host.h"

#include <algorithm>

#include "platform/kernel/last_error.h"
#include "platform/ui/controls/controls_host.h"
#include "platform/ui/gdi_host.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/resources_host.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_internal.h"

namespace ce {
namespace host {
namespace {

struct DialogExtra : WindowExtra {
  // Kept apart from result, because 0 is a valid result and can't mark a running dialog.
  bool ended = false;
  std::intptr_t result = 0;
  GdiObject font;
  // Set only for a font created from the template; the stock font is shared and must not be
  // deleted.
  bool ownsFont = false;
  Point baseUnits{6, 13};
  std::u16string templateName;
  ~DialogExtra() override {
    if (ownsFont) DeleteObject(font);
  }
};

// Adding half the divisor rounds positive values to nearest: 7 * 6 / 4 is 10.5 and gives 11. The
// product is formed in 64 bits so that it can't overflow, and a zero divisor yields -1.
int MulDiv(int a, int b, int c) { return c == 0 ? -1 : static_cast<int>((static_cast<long long>(a) * b + c / 2) / c); }

// Horizontal units are quarters of the base width, vertical ones eighths of the base height. With
// base 6 by 13, position 10, 8 and size 50, 14 become 15, 13 and 75, 23. Sizes are rounded apart
// from positions, so equal controls stay equal wherever they sit.
Rect ToPixels(Point base, int x, int y, int cx, int cy) {
  int left = MulDiv(x, base.x, 4), top = MulDiv(y, base.y, 8);
  return Rect{left, top, left + MulDiv(cx, base.x, 4), top + MulDiv(cy, base.y, 8)};
}

bool IsControlColourMessage(std::uint32_t m) { return m >= 0x132 && m <= 0x138; }

LRESULT DialogWindowProc(WindowHandle dialog, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Stored only after the window is created, so messages sent during creation get the default
  // handling.
  auto proc = reinterpret_cast<DialogProc>(GetWindowLong(dialog, DWL_DLGPROC));
  if (proc) {
    std::intptr_t answer = proc(dialog, message, wParam, lParam);
    if (answer) {
      // For these messages the answer is itself the result, such as a brush. For others nonzero
      // only means handled, and the value for the sender is in DWL_MSGRESULT.
      if (message == WM_INITDIALOG || IsControlColourMessage(message)) return answer;
      return GetWindowLong(dialog, DWL_MSGRESULT);
    }
    // Zero tells the creator to leave the focus alone, so it is returned without default handling.
    if (message == WM_INITDIALOG) return 0;
  }
  return DefDlgProc(dialog, message, wParam, lParam);
}

// The next (or previous) enabled, visible tab stop after from among the dialog's children.
WindowHandle NextTabStop(WindowHandle dialog, WindowHandle from, bool backwards) {
  std::vector<WindowHandle> stops;
  for (WindowHandle c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    auto style = static_cast<std::uint32_t>(GetWindowLong(c, GWL_STYLE));
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) stops.push_back(c);
  }
  if (stops.empty()) return {};
  // Focus may sit on a window inside a tab stop, which then counts as that stop.
  auto it = std::find_if(stops.begin(), stops.end(), [&](WindowHandle s) { return IsSelfOrDescendant(s, from); });
  if (it == stops.end()) return backwards ? stops.back() : stops.front();
  std::size_t i = static_cast<std::size_t>(it - stops.begin());
  // Wraps at both ends. Adding the size first keeps the unsigned index from going below zero: with
  // 4 stops, going back from 0 gives 3.
  return stops[backwards ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size()];
}

// The identifier of the dialog's default push button, or IDOK.
int DefaultButtonId(WindowHandle dialog) {
  for (WindowHandle c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) return GetDlgCtrlID(c);
  }
  return 1;
}

GdiObject BitmapForTitle(ModuleHandle instance, const DialogItemTemplate& item) {
  // A numeric title names a bitmap resource in the module, not text.
  if (!item.title.isOrdinal || !instance) return {};
  return LoadBitmap(instance, ResourceOrdinal(item.title.ordinal));
}

}  // namespace

std::u16string DialogTemplateName(WindowHandle dialog) {
  auto* extra = Extra<DialogExtra>(dialog);
  return extra ? extra->templateName : std::u16string();
}

void RegisterDialogClass() { RegisterWindowClass(kDialogClass, DialogWindowProc); }

}  // namespace host

WindowHandle CreateDialogIndirectParam(ModuleHandle instance, std::span<const std::uint8_t> dialogTemplate,
                                       WindowHandle owner, DialogProc proc, LPARAM initParam) {
  host::EnsureBuiltinClasses();
  std::optional<DialogTemplate> t = ParseDialogTemplate(dialogTemplate);
  if (!t) {
    SetLastError(ERROR_INVALID_DATA);
    return {};
  }
  auto extra = std::make_unique<host::DialogExtra>();
  if (t->hasFont) {
    // A negative height asks for character height rather than cell height: 9 points at 96 dpi give
    // -12.
    int height = -host::MulDiv(t->pointSize, host::ScreenDpi(), 72);
    extra->font = CreateFontIndirect(LogFont{height, 0, FW_NORMAL, false, t->fontFace});
    extra->ownsFont = true;
  } else {
    extra->font = GetStockObject(SYSTEM_FONT);
  }
  extra->baseUnits = host::FontBaseUnits(extra->font);
  Rect r = host::ToPixels(extra->baseUnits, t->x, t->y, t->cx, t->cy);
  // Centring on the screen replaces the template's position; otherwise it counts from the owner's
  // client area.
  if (t->style & DS_CENTER) {
    r = Rect{(host::ScreenWidth() - r.Width()) / 2, (host::ScreenHeight() - r.Height()) / 2,
             (host::ScreenWidth() + r.Width()) / 2, (host::ScreenHeight() + r.Height()) / 2};
  } else if (owner) {
    Point o = ClientToScreen(owner, Point{0, 0});
    r = Rect{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
  }
  std::u16string windowClass = t->windowClass.isOrdinal || t->windowClass.name.empty() ? std::u16string(kDialogClass)
                                                                                       : t->windowClass.name;
  // Copied now because extra is moved into the window before the controls need these values.
  GdiObject font = extra->font;
  Point base = extra->baseUnits;
  // The dialog stays hidden until its controls exist and WM_INITDIALOG has run, so it is not seen
  // half built.
  WindowHandle dialog = CreateWindowEx(t->exStyle, windowClass, t->title, (t->style & ~WS_VISIBLE & ~WS_CHILD),
                                       r.left, r.top, r.Width(), r.Height(), owner, 0);
  if (!dialog) return {};
  extra->templateName = host::DialogResourceName(dialogTemplate.data());
  host::SetExtra(dialog, std::move(extra));
  SetWindowLong(dialog, DWL_DLGPROC, reinterpret_cast<LPARAM>(proc));
  SendMessage(dialog, WM_SETFONT, font.value, 0);

  for (const DialogItemTemplate& item : t->items) {
    std::u16string cls = item.windowClass.isOrdinal ? PredefinedClassName(item.windowClass.ordinal)
                                                    : item.windowClass.name;
    Rect ir = host::ToPixels(base, item.x, item.y, item.cx, item.cy);
    std::u16string title = item.title.isOrdinal ? std::u16string() : item.title.name;
    WindowHandle control = CreateWindowEx(item.exStyle, cls, title, item.style | WS_CHILD, ir.left, ir.top,
                                          ir.Width(), ir.Height(), dialog, item.id);
    // One control that can't be created undoes the whole dialog. The error is saved first, since
    // destroying the window may overwrite it.
    if (!control) {
      std::uint32_t error = GetLastError();
      DestroyWindow(dialog);
      SetLastError(error ? error : ERROR_CANNOT_FIND_WND_CLASS);
      return {};
    }
    SendMessage(control, WM_SETFONT, font.value, 0);
    if (GdiObject bitmap = host::BitmapForTitle(instance, item))
      SendMessage(control, STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(bitmap.value));
  }

  WindowHandle first = host::NextTabStop(dialog, {}, false);
  // A nonzero answer lets the first tab stop take the focus; zero means the procedure has dealt
  // with it. The procedure may also have destroyed windows, hence the IsWindow checks here and
  // below.
  if (SendMessage(dialog, WM_INITDIALOG, first.value, initParam) && first && IsWindow(first)) SetFocus(first);
  if (IsWindow(dialog) && (t->style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOW);
  return IsWindow(dialog) ? dialog : WindowHandle{};
}

std::intptr_t DialogBoxIndirectParam(ModuleHandle instance, std::span<const std::uint8_t> dialogTemplate,
                                     WindowHandle owner, DialogProc proc, LPARAM initParam) {
  // The owner is disabled before the dialog initialises, as long as the dialog runs.
  bool disabledOwner = owner && IsWindow(owner) && IsWindowEnabled(owner);
  if (disabledOwner) EnableWindow(owner, false);
  WindowHandle dialog = CreateDialogIndirectParam(instance, dialogTemplate, owner, proc, initParam);
  if (!dialog) {
    std::uint32_t error = GetLastError();
    // Enabled again only if this call disabled it, so an owner that was already disabled stays so.
    if (disabledOwner) EnableWindow(owner, true);
    SetLastError(error);
    return -1;
  }
  auto* extra = host::Extra<host::DialogExtra>(dialog);
  // The procedure may have called EndDialog during WM_INITDIALOG; the dialog is then never shown
  // here and the loop doesn't run.
  if (extra && !extra->ended) {
    ShowWindow(dialog, SW_SHOW);
    SetActiveWindow(dialog);
  }
  MSG msg;
  while (IsWindow(dialog) && !host::Extra<host::DialogExtra>(dialog)->ended) {
    // A quit message ends the loop with ended still false, so the result stays 0.
    if (!GetMessage(&msg, {})) break;
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  std::intptr_t result = 0;
  // Read before the dialog is destroyed below, as the result lives in its extra data.
  if (auto* e = host::Extra<host::DialogExtra>(dialog); e && e->ended) result = e->result;
  // The owner is enabled before the dialog goes, so that activation can return to it.
  if (disabledOwner) EnableWindow(owner, true);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

std::intptr_t DialogBoxParam(ModuleHandle instance, const NameOrOrdinal& templateName, WindowHandle owner,
                             DialogProc proc, LPARAM initParam) {
  auto bytes = FindResource(instance, RT_DIALOG, templateName);
  if (!bytes) return -1;
  return DialogBoxIndirectParam(instance, *bytes, owner, proc, initParam);
}

bool EndDialog(WindowHandle dialog, std::intptr_t result) {
  auto* extra = host::Extra<host::DialogExtra>(dialog);
  if (!extra) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  extra->result = result;
  extra->ended = true;
  // Only hides the dialog; the modal loop destroys it later, so the handler that called this can
  // go on using its controls.
  ShowWindow(dialog, SW_HIDE);
  PostMessage(dialog, WM_NULL, 0, 0);  // wakes the modal loop
  return true;
}

bool MapDialogRect(WindowHandle dialog, Rect* rect) {
  auto* extra = host::Extra<host::DialogExtra>(dialog);
  if (!extra || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *rect = host::ToPixels(extra->baseUnits, rect->left, rect->top, rect->Width(), rect->Height());
  return true;
}

bool IsDialogMessage(WindowHandle dialog, const MSG* msg) {
  // False leaves the message for the caller to dispatch.
  if (!msg->window || !host::IsSelfOrDescendant(dialog, msg->window)) return false;
  if (msg->message == WM_KEYDOWN) {
    // Asks the target control which keys it keeps for itself; a control wanting Tab or all keys
    // gets them by normal dispatch.
    LRESULT code = SendMessage(msg->window, WM_GETDLGCODE, msg->wParam, 0);
    switch (msg->wParam) {
      case VK_TAB:
        if (code & DLGC_WANTTAB) break;
        if (WindowHandle next = host::NextTabStop(dialog, GetFocus(), false)) SetFocus(next);
        return true;
      case VK_RETURN:
        if (code & DLGC_WANTALLKEYS) break;
        // Sends the default button's command straight to the dialog, without pressing the button.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(host::DefaultButtonId(dialog)), 0), 0);
        return true;
      case VK_ESCAPE:
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(2, 0), 0);
        return true;
      default: break;
    }
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return true;
}

LRESULT DefDlgProc(WindowHandle dialog, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      Rect client;
      GetClientRect(dialog, &client);
      FillRect(DeviceContext{static_cast<std::uint32_t>(wParam)}, client, GetSysColorBrush(COLOR_STATIC));
      return 1;
    }
    case WM_CLOSE:
      // Closing takes the same path as Escape: the program gets command 2 and decides whether to
      // end the dialog.
      SendMessage(dialog, WM_COMMAND, MAKEWPARAM(2, 0), 0);
      return 0;
    case WM_GETFONT: {
      auto* extra = host::Extra<host::DialogExtra>(dialog);
      return extra ? static_cast<LRESULT>(extra->font.value) : 0;
    }
    default:
      return DefWindowProc(dialog, message, wParam, lParam);
  }
}

}  // namespace ce
