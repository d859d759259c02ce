// The core of the device's window system that every subsystem may call: sending
// and posting messages to windows, window texts and dialog items, and the
// windows themselves (classes, creation, attributes, rectangles, the child
// chain, focus, deferred positioning, finding top-level windows of every program
// on the device). Message queues and timers are in message_queue.h.
//
// A window belongs to the thread that created it; its procedure runs only on
// that thread. Handles are small numbers; a window of another program found
// through the device's window table has a handle with kRemoteWindowBit set and
// supports IsWindow, Get/SetWindowText's read, EnableWindow, IsWindowEnabled
// and SetForegroundWindow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"

namespace ce {

inline constexpr std::uint32_t WM_NULL = 0;
inline constexpr std::uint32_t WM_CREATE = 1;
inline constexpr std::uint32_t WM_DESTROY = 2;
inline constexpr std::uint32_t WM_SIZE = 5;
inline constexpr std::uint32_t WM_ACTIVATE = 6;
inline constexpr std::uint32_t WM_SETFOCUS = 7;
inline constexpr std::uint32_t WM_KILLFOCUS = 8;
inline constexpr std::uint32_t WM_ENABLE = 10;
inline constexpr std::uint32_t WM_SETREDRAW = 11;
inline constexpr std::uint32_t WM_SETTEXT = 12;
inline constexpr std::uint32_t WM_GETTEXT = 13;
inline constexpr std::uint32_t WM_PAINT = 15;
inline constexpr std::uint32_t WM_CLOSE = 16;
inline constexpr std::uint32_t WM_QUIT = 18;
inline constexpr std::uint32_t WM_ERASEBKGND = 20;
inline constexpr std::uint32_t WM_SETFONT = 48;
inline constexpr std::uint32_t WM_GETFONT = 49;
inline constexpr std::uint32_t WM_NOTIFY = 78;
inline constexpr std::uint32_t WM_KEYDOWN = 0x100;
inline constexpr std::uint32_t WM_KEYUP = 0x101;
inline constexpr std::uint32_t WM_CHAR = 0x102;
inline constexpr std::uint32_t WM_INITDIALOG = 272;
inline constexpr std::uint32_t WM_COMMAND = 273;
inline constexpr std::uint32_t WM_TIMER = 275;
inline constexpr std::uint32_t WM_CTLCOLORSTATIC = 0x138;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x202;
inline constexpr std::uint32_t WM_USER = 1024;
inline constexpr std::uint32_t PBM_SETPOS = 1026;

// Window styles.
inline constexpr std::uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr std::uint32_t WS_POPUP = 0x80000000;
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t WS_HSCROLL = 0x00100000;
inline constexpr std::uint32_t WS_GROUP = 0x00020000;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr std::uint32_t WS_EX_CLIENTEDGE = 0x00000200;

// Indexes of GetWindowLong / SetWindowLong. DWL_* address the dialog slots.
inline constexpr int GWL_WNDPROC = -4;
inline constexpr int GWL_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_USERDATA = -21;
inline constexpr int DWL_MSGRESULT = 0;
inline constexpr int DWL_DLGPROC = 4;
inline constexpr int DWL_USER = 8;

// GetWindow relations.
inline constexpr std::uint32_t GW_HWNDNEXT = 2;
inline constexpr std::uint32_t GW_OWNER = 4;
inline constexpr std::uint32_t GW_CHILD = 5;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// SetWindowPos / DeferWindowPos flags.
inline constexpr std::uint32_t SWP_NOSIZE = 0x1;
inline constexpr std::uint32_t SWP_NOMOVE = 0x2;
inline constexpr std::uint32_t SWP_NOZORDER = 0x4;
inline constexpr std::uint32_t SWP_NOACTIVATE = 0x10;
inline constexpr std::uint32_t SWP_SHOWWINDOW = 0x40;
inline constexpr std::uint32_t SWP_HIDEWINDOW = 0x80;

inline constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr std::uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr std::uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr std::uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr std::uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

inline constexpr std::uint32_t kRemoteWindowBit = 0x40000000;

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline std::uint16_t LOWORD(std::uintptr_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
inline std::uint16_t HIWORD(std::uintptr_t v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); }
inline WPARAM MAKEWPARAM(std::uint16_t low, std::uint16_t high) { return (WPARAM{high} << 16) | low; }
inline LPARAM MAKELPARAM(std::uint16_t low, std::uint16_t high) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(high) << 16) | low);
}

// A window procedure: runs on the window's thread for every message it gets.
using WindowProc = LRESULT (*)(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// Window classes are per process and compared without regard to case. False
// with ERROR_CLASS_ALREADY_EXISTS when the name is taken.
bool RegisterWindowClass(std::u16string_view className, WindowProc proc);

// Creates a window on the calling thread. A child (WS_CHILD) sits at x, y of its
// parent's client area and carries id; any other window is top-level with parent
// as its owner and x, y in screen coordinates. Sends WM_CREATE with createParam
// as lParam; a procedure answering -1 destroys the window and creation gives 0.
// Null with ERROR_CANNOT_FIND_WND_CLASS for an unknown class.
WindowHandle CreateWindowEx(std::uint32_t exStyle, std::u16string_view className, std::u16string_view text,
                            std::uint32_t style, int x, int y, int width, int height, WindowHandle parent, int id,
                            LPARAM createParam = 0);
// Sends WM_DESTROY to the window and then its children (deepest last) and frees them.
bool DestroyWindow(WindowHandle window);
LRESULT DefWindowProc(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WindowProc proc, WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// Attribute slots (GWL_*, DWL_*); the setter returns the previous value.
LPARAM GetWindowLong(WindowHandle window, int index);
LPARAM SetWindowLong(WindowHandle window, int index, LPARAM value);
std::u16string GetClassName(WindowHandle window);
int GetDlgCtrlID(WindowHandle window);
int GetWindowTextLength(WindowHandle window);

// The child chain: GW_CHILD gives the first child, GW_HWNDNEXT the next sibling,
// GW_OWNER the owner of a top-level window.
WindowHandle GetWindow(WindowHandle window, std::uint32_t relation);
WindowHandle GetParent(WindowHandle window);  // the parent of a child, the owner of a top-level window
std::vector<WindowHandle> TopLevelWindows();  // this process's, oldest first

bool EnableWindow(WindowHandle window, bool enable);  // returns whether it was disabled before
bool IsWindowEnabled(WindowHandle window);
bool ShowWindow(WindowHandle window, int command);  // returns whether it was visible before
bool IsWindowVisible(WindowHandle window);          // visible itself and every ancestor

// Rectangles: the window rectangle in screen coordinates, the client rectangle
// from 0, 0 (windows here have no non-client frame).
bool GetWindowRect(WindowHandle window, Rect* rect);
bool GetClientRect(WindowHandle window, Rect* rect);
bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint);
bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width, int height,
                  std::uint32_t flags);
Point ClientToScreen(WindowHandle window, Point p);
Point ScreenToClient(WindowHandle window, Point p);

// Deferred positioning: collect moves, apply them all when the batch ends.
using DeferHandle = Handle<struct DeferTag>;
DeferHandle BeginDeferWindowPos(int count);
DeferHandle DeferWindowPos(DeferHandle batch, WindowHandle window, WindowHandle insertAfter, int x, int y, int width,
                           int height, std::uint32_t flags);
bool EndDeferWindowPos(DeferHandle batch);

WindowHandle SetFocus(WindowHandle window);  // returns the window that had the focus
WindowHandle GetFocus();
WindowHandle SetActiveWindow(WindowHandle window);
WindowHandle GetActiveWindow();

// Finds a top-level window of any program on the device whose class and caption
// match without regard to case, as file names do (an empty view matches
// anything): this process's windows first, then the device's window table.
WindowHandle FindWindow(std::u16string_view className, std::u16string_view caption);
// Brings a top-level window to the front. A window of another program is asked
// to come forward through the device's window table; its program brings it to
// the front when its message loop next runs. The lowest bit of the handle (set
// to also bring forward the window's active pop-up) is ignored.
bool SetForegroundWindow(WindowHandle window);
WindowHandle GetForegroundWindow();

// Marks a window (or part of it) for repainting; WM_PAINT follows when its thread's queue is empty.
bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase);
bool UpdateWindow(WindowHandle window);

// A send from another thread blocks until the window's thread has handled it.
LRESULT SendMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
bool PostMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// The run's exit code; when a soft reset ends the run before it returns, the
// device's reset log keeps the code of the last quit request instead.
void PostQuitMessage(int exitCode);

bool SetWindowText(WindowHandle window, std::u16string_view text);
std::u16string GetWindowText(WindowHandle window);
WindowHandle GetDlgItem(WindowHandle dialog, int id);
bool SetDlgItemText(WindowHandle dialog, int id, std::u16string_view text);
std::u16string GetDlgItemText(WindowHandle dialog, int id);
bool IsWindow(WindowHandle window);

}  // namespace ce
