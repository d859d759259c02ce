// Message boxes as real modal dialogs: caption band, icon, wrapped text and
// the buttons of the flags, centred on the screen. A person or a UI script
// answers with a tap on a button; the answerer, when one is set, answers as
// soon as the box is up; without either and without an interactive display
// the box answers its default button. Every box is kept in this process's list
// and in the device's message_boxes table.
#include "platform/ui/message_box_host.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/sql_statement.h"
#include "platform/ui/controls/control_common.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/screen.h"

namespace ce {
namespace {

// The initialiser runs while the program's statics are set up, so the table is registered before a
// box can be logged from main. IF NOT EXISTS lets the statement run again on a database that
// already has the table.
[[maybe_unused]] const bool kSchema = [] {
  host::RegisterStateSchema(
      "CREATE TABLE IF NOT EXISTS message_boxes(id INTEGER PRIMARY KEY, process INTEGER NOT NULL,"
      " caption TEXT NOT NULL, text TEXT NOT NULL, flags INTEGER NOT NULL, result INTEGER NOT NULL);");
  return true;
}();

// Shared by all threads of the process; the mutex guards both the list and the answerer.
struct Boxes {
  std::mutex mutex;
  std::vector<host::MessageBoxRecord> shown;
  std::function<int(const host::MessageBoxRecord&)> answerer;
};

// Built on first use, so code that runs during static initialisation can call it too.
Boxes& TheBoxes() {
  static Boxes boxes;
  return boxes;
}

struct Button {
  int id;
  const char16_t* text;
};

// Gives the buttons from left to right. The list is never empty: a button type without a case here
// gets a single OK, so DefaultButton can take index 0 unchecked.
std::vector<Button> ButtonsOf(std::uint32_t flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"Yes"}, {IDNO, u"No"}};
    default: return {{IDOK, u"OK"}};
  }
}

// MB_YESNO | MB_DEFBUTTON2 is 0x104: the low digit 4 gives Yes and No, and 0x100 picks the second,
// so the result is IDNO. A box with one button ignores MB_DEFBUTTON2.
int DefaultButton(std::uint32_t flags) {
  std::vector<Button> buttons = ButtonsOf(flags);
  bool second = (flags & 0xF00) == MB_DEFBUTTON2 && buttons.size() > 1;
  return buttons[second ? 1 : 0].id;
}

// The insert leaves out id, so SQLite assigns it. Without an attached device the box is kept only
// in the process's list.
void LogToDevice(const host::MessageBoxRecord& box) {
  if (!host::IsDeviceAttached()) return;
  host::WithStateDatabase([&](sqlite3* db) {
    return host::SqlStatement(db,
                              "INSERT INTO message_boxes(process, caption, text, flags, result) VALUES (?, ?, ?, ?, ?)")
        .Bind(1, getpid())
        .Bind(2, box.caption)
        .Bind(3, box.text)
        .Bind(4, box.flags)
        .Bind(5, box.result)
        .Run();
  });
}

// Lives on MessageBox's stack while the window holds a raw pointer to it, which works because the
// dialog call returns only after the box has ended.
struct BoxContext {
  host::MessageBoxRecord record;
  std::function<int(const host::MessageBoxRecord&)> answerer;
};

constexpr int kCaptionHeight = 20;
constexpr int kMargin = 8;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 60;
constexpr int kButtonHeight = 22;
// Differs from every button id, so a command from the text control can never end the box.
constexpr int kTextId = 0xFFFF;

bool HasIcon(std::uint32_t flags) { return (flags & 0xF0) != 0; }

// Lays the box out around its wrapped text and creates its controls.
void Build(WindowHandle box, const BoxContext& c) {
  std::uint32_t flags = c.record.flags;
  // Leaves 6 pixels on each side, matching the x of 6 given to SetWindowPos; a screen 240 wide
  // gives a box 228 wide.
  int width = host::ScreenWidth() - 12;
  int textLeft = kMargin + (HasIcon(flags) ? kIconSize + kMargin : 0);
  // On that box with an icon, textLeft is 48 and 172 pixels remain for the text. The bottom starts
  // at 0 because DT_CALCRECT fills in the height without drawing.
  Rect text{0, 0, width - textLeft - kMargin, 0};
  DeviceContext dc = GetDC(box);
  // Measures with the dialog's own font, the one the label gets below; another font could wrap
  // differently and make the label too short.
  GdiObject old = SelectObject(dc, GdiObject{static_cast<std::uint32_t>(SendMessage(box, WM_GETFONT, 0, 0))});
  DrawText(dc, c.record.text, &text, DT_WORDBREAK | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(box, dc);
  // Short text still leaves room for the icon. Text 26 high beside an icon gives a body of 32 and
  // a height of 20+8+32+8+22+8 = 98.
  int body = std::max(text.Height(), HasIcon(flags) ? kIconSize : 0);
  int height = kCaptionHeight + kMargin + body + kMargin + kButtonHeight + kMargin;
  SetWindowPos(box, {}, 6, (host::ScreenHeight() - height) / 2, width, height, SWP_NOZORDER);
  GdiObject font{static_cast<std::uint32_t>(SendMessage(box, WM_GETFONT, 0, 0))};
  WindowHandle label = CreateWindowEx(0, kStaticClassName, c.record.text, WS_CHILD | WS_VISIBLE | SS_LEFT, textLeft,
                                      kCaptionHeight + kMargin, width - textLeft - kMargin, body, box, kTextId);
  SendMessage(label, WM_SETFONT, font.value, 0);
  std::vector<Button> buttons = ButtonsOf(flags);
  int defaultId = DefaultButton(flags);
  // Two buttons take 2*60 + 8 = 128 pixels, so in a box 228 wide they start at x 50 and 118.
  int total = static_cast<int>(buttons.size()) * kButtonWidth + (static_cast<int>(buttons.size()) - 1) * kMargin;
  int x = (width - total) / 2;
  for (const Button& b : buttons) {
    std::uint32_t style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.id == defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    WindowHandle button = CreateWindowEx(0, kButtonClassName, b.text, style, x, height - kMargin - kButtonHeight,
                                         kButtonWidth, kButtonHeight, box, b.id);
    SendMessage(button, WM_SETFONT, font.value, 0);
    if (b.id == defaultId) SetFocus(button);
    x += kButtonWidth + kMargin;
  }
}

void PaintIcon(DeviceContext dc, std::uint32_t flags) {
  COLORREF colour = RGB(40, 110, 220);
  const char16_t* mark = u"i";
  switch (flags & 0xF0) {
    case MB_ICONERROR: colour = RGB(210, 30, 30), mark = u"X"; break;
    case MB_ICONQUESTION: mark = u"?"; break;
    case MB_ICONWARNING: colour = RGB(230, 170, 0), mark = u"!"; break;
    default: break;
  }
  // The disc and its mark share this square, directly under the caption band and left of the text
  // that Build places.
  Rect r{kMargin, kCaptionHeight + kMargin, kMargin + kIconSize, kCaptionHeight + kMargin + kIconSize};
  GdiObject brush = CreateSolidBrush(colour);
  // A disc: rows of the circle filled one by one.
  int radius = kIconSize / 2;
  // For each row, dx grows to the widest half-width still inside the circle. With radius 16, row 1
  // has dy -15 and dx 5, a strip 10 wide; row 16 has dy 0 and dx 16, the full 32.
  for (int y = 0; y < kIconSize; ++y) {
    int dy = y - radius;
    int dx = 0;
    while ((dx + 1) * (dx + 1) + dy * dy <= radius * radius) ++dx;
    FillRect(dc, Rect{r.left + radius - dx, r.top + y, r.left + radius + dx, r.top + y + 1}, brush);
  }
  DeleteObject(brush);
  GdiObject font = CreateFontIndirect(LogFont{-20, 0, FW_BOLD, false, u"Tahoma"});
  GdiObject old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  DrawText(dc, mark, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The font must be out of the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(font);
}

std::intptr_t BoxProc(WindowHandle box, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the context, so cases that can run earlier must allow for
  // that.
  auto* c = reinterpret_cast<BoxContext*>(GetWindowLong(box, DWL_USER));
  switch (message) {
    case WM_INITDIALOG: {
      c = reinterpret_cast<BoxContext*>(lParam);
      // Stored before Build, so messages that arrive while the controls are being created already
      // find the context.
      SetWindowLong(box, DWL_USER, lParam);
      Build(box, *c);
      if (c->record.flags & (MB_TOPMOST | MB_SETFOREGROUND)) SetForegroundWindow(box);
      if (c->answerer) {
        // Posting sends the answer through the same check as a tapped button, after initialisation
        // is over. The answerer must return the id of a button on the box: the command case
        // ignores other ids and the box stays up. It sees the record with result still 0.
        PostMessage(box, WM_COMMAND, static_cast<WPARAM>(c->answerer(c->record)), 0);
      } else if (!host::InteractiveDisplay()) {
        PostMessage(box, WM_COMMAND, static_cast<WPARAM>(DefaultButton(c->record.flags)), 0);
      }
      // By the dialog convention, zero says that the focus is already set, here by Build on the
      // default button.
      return 0;
    }
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      std::vector<Button> buttons = ButtonsOf(c ? c->record.flags : 0);
      // Cancelling a box with only OK counts as OK. On a Yes/No box IDCANCEL matches no button, so
      // the box stays open until one is chosen.
      if (id == IDCANCEL && buttons.size() == 1) id = IDOK;
      if (std::any_of(buttons.begin(), buttons.end(), [&](const Button& b) { return b.id == id; })) EndDialog(box, id);
      return 1;
    }
    // For this message the dialog convention takes the returned value itself as the brush, so
    // DWL_MSGRESULT is not needed.
    case WM_CTLCOLORSTATIC: return static_cast<std::intptr_t>(GetStockObject(WHITE_BRUSH).value);
    case WM_ERASEBKGND: {
      Rect r;
      GetClientRect(box, &r);
      FillRect(DeviceContext{static_cast<std::uint32_t>(wParam)}, r, GetStockObject(WHITE_BRUSH));
      // A dialog procedure's return value only says that the message was handled; the answer
      // proper, 1 for an erased background, goes through DWL_MSGRESULT.
      SetWindowLong(box, DWL_MSGRESULT, 1);
      return 1;
    }
    case WM_PAINT: {
      if (!c) return 0;
      PaintStruct ps;
      DeviceContext dc = BeginPaint(box, &ps);
      Rect r;
      GetClientRect(box, &r);
      GdiObject band = CreateSolidBrush(RGB(33, 56, 115));
      FillRect(dc, Rect{0, 0, r.right, kCaptionHeight}, band);
      DeleteObject(band);
      host::DrawFrame(dc, r, RGB(33, 56, 115));
      GdiObject font = CreateFontIndirect(LogFont{-11, 0, FW_BOLD, false, u"Tahoma"});
      GdiObject old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      Rect caption{kMargin, 0, r.right - kMargin, kCaptionHeight};
      DrawText(dc, c->record.caption, &caption, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, old);
      DeleteObject(font);
      if (HasIcon(c->record.flags)) PaintIcon(dc, c->record.flags);
      EndPaint(box, &ps);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

// Blocks the caller in the dialog's modal loop, then records the box, so one that is still up is
// not yet in the list.
int MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, std::uint32_t flags) {
  BoxContext context;
  context.record = host::MessageBoxRecord{std::u16string(caption), std::u16string(text), flags, 0};
  {
    // Copies the answerer and releases the lock before the dialog runs. An answerer that called
    // back into these functions with the mutex held would deadlock.
    std::lock_guard lock(TheBoxes().mutex);
    context.answerer = TheBoxes().answerer;
  }
  DialogTemplate t;
  t.style = WS_POPUP | DS_SETFONT | DS_MODALFRAME;
  // Placeholder size; Build sets the real one in pixels once the text is measured.
  t.cx = 100;
  t.cy = 50;
  t.title = std::u16string(caption);
  t.hasFont = true;
  t.pointSize = 8;
  t.fontFace = u"Tahoma";
  std::vector<std::uint8_t> bytes = WriteDialogTemplate(t);
  std::intptr_t result = DialogBoxIndirectParam(ModuleHandle{}, bytes, IsWindow(owner) ? owner : WindowHandle{}, BoxProc,
                                                reinterpret_cast<LPARAM>(&context));
  // A negative dialog result becomes 0, which is no button's id.
  context.record.result = static_cast<int>(std::max<std::intptr_t>(result, 0));
  {
    std::lock_guard lock(TheBoxes().mutex);
    TheBoxes().shown.push_back(context.record);
  }
  LogToDevice(context.record);
  return context.record.result;
}

}  // namespace ce

namespace ce::host {

// Returns a copy, so the caller can read it without the lock while other threads add boxes.
std::vector<MessageBoxRecord> ShownMessageBoxes() {
  std::lock_guard lock(TheBoxes().mutex);
  return TheBoxes().shown;
}

// Empties only the list in memory; rows in the device's table stay.
void ClearShownMessageBoxes() {
  std::lock_guard lock(TheBoxes().mutex);
  TheBoxes().shown.clear();
}

// Affects boxes opened from now on, since a box that is up keeps its own copy. An empty function
// removes the answerer.
void SetMessageBoxAnswerer(std::function<int(const MessageBoxRecord&)> answerer) {
  std::lock_guard lock(TheBoxes().mutex);
  TheBoxes().answerer = std::move(answerer);
}

// Recognises a box by its dialog procedure, which every message box shares, so captions and
// classes do not matter.
bool IsMessageBoxWindow(WindowHandle window) {
  return IsWindow(window) && GetWindowLong(window, DWL_DLGPROC) == reinterpret_cast<LPARAM>(&BoxProc);
}

}  // namespace ce::host
