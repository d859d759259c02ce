// The device's controls: class names, styles, messages and notifications.
// Each control is one file in this folder with a state record and one window
// procedure; all are registered on first use of the window system. Controls
// draw themselves, take taps and keys, and report to their parent with
// WM_COMMAND (identifier in the low word, notification in the high word).
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/types.h"
#include "platform/ui/window.h"

namespace ce {

inline constexpr char16_t kDialogClass[] = u"Dialog";
inline constexpr char16_t kButtonClassName[] = u"Button";
inline constexpr char16_t kStaticClassName[] = u"Static";
inline constexpr char16_t kEditClassName[] = u"Edit";
inline constexpr char16_t kListBoxClassName[] = u"ListBox";
inline constexpr char16_t kComboBoxClassName[] = u"ComboBox";
inline constexpr char16_t kListViewClassName[] = u"SysListView32";
inline constexpr char16_t kProgressClassName[] = u"msctls_progress32";
inline constexpr char16_t kDateTimeClassName[] = u"SysDateTimePick32";
inline constexpr char16_t kTabControlClassName[] = u"SysTabControl32";
// A window of this class works by being there: InputPanelFocusChanged looks for it among the
// children of an edit field's ancestors.
inline constexpr char16_t kSipPrefClassName[] = u"SIPPREF";

// Registers every control class (done on first use; calling it again is harmless).
void InitCommonControls();

// The extended set of common controls, chosen by class flags; the record's size
// field must be 8.
inline constexpr std::uint32_t ICC_DATE_CLASSES = 0x100;
// Both fields start at 0, so the caller has to set size to 8, the bytes of the two 32-bit fields,
// before passing the record.
struct InitCommonControlsExRecord {
  std::uint32_t size = 0;
  std::uint32_t classes = 0;
};
bool InitCommonControlsEx(const InitCommonControlsExRecord* record);

inline constexpr std::uint32_t WM_GETDLGCODE = 0x87;
// The DLGC_ values are separate bits of one answer, so a control combines them with | and a dialog
// tests them with &.
inline constexpr LRESULT DLGC_WANTARROWS = 0x1;
inline constexpr LRESULT DLGC_WANTTAB = 0x2;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x4;
inline constexpr LRESULT DLGC_HASSETSEL = 0x8;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x10;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x20;
inline constexpr LRESULT DLGC_WANTCHARS = 0x80;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// Buttons.
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0;
// The button types up to BS_AUTORADIOBUTTON are numbers, not flags: BS_AUTOCHECKBOX (3) contains
// the bits of both 1 and 2. Mask a style with BS_TYPEMASK and compare for equality.
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr std::uint32_t BS_CHECKBOX = 0x2;
inline constexpr std::uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr std::uint32_t BS_RADIOBUTTON = 0x4;
inline constexpr std::uint32_t BS_3STATE = 0x5;
inline constexpr std::uint32_t BS_AUTO3STATE = 0x6;
inline constexpr std::uint32_t BS_GROUPBOX = 0x7;
inline constexpr std::uint32_t BS_AUTORADIOBUTTON = 0x9;
inline constexpr std::uint32_t BS_TYPEMASK = 0xF;
// Lies outside BS_TYPEMASK, so it can be added to a type: 0x1003 is a push-like button whose
// masked type is still 3, BS_AUTOCHECKBOX.
inline constexpr std::uint32_t BS_PUSHLIKE = 0x1000;
inline constexpr std::uint32_t BM_GETCHECK = 0xF0;  // 240
inline constexpr std::uint32_t BM_SETCHECK = 0xF1;  // 241
inline constexpr std::uint32_t BM_GETSTATE = 0xF2;
inline constexpr std::uint32_t BM_SETSTATE = 0xF3;
inline constexpr std::uint32_t BM_SETSTYLE = 0xF4;
inline constexpr std::uint32_t BM_CLICK = 0xF5;
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;
inline constexpr WPARAM BST_INDETERMINATE = 2;
// BST_PUSHED and BST_FOCUS sit above the check values 0 to 2, so one BM_GETSTATE answer can hold
// them all: ticked, pushed and focused is 1 + 4 + 8 = 13.
inline constexpr LRESULT BST_PUSHED = 4;
inline constexpr LRESULT BST_FOCUS = 8;
// As the code is 0, the wParam of a click's WM_COMMAND equals the identifier alone.
inline constexpr std::uint16_t BN_CLICKED = 0;

// Statics.
inline constexpr std::uint32_t SS_LEFT = 0x0;
inline constexpr std::uint32_t SS_CENTER = 0x1;
inline constexpr std::uint32_t SS_RIGHT = 0x2;
inline constexpr std::uint32_t SS_ICON = 0x3;
inline constexpr std::uint32_t SS_BITMAP = 0xE;
// The static types are numbers within these five bits; SS_NOTIFY and SS_CENTERIMAGE lie above them
// and combine with a type.
inline constexpr std::uint32_t SS_TYPEMASK = 0x1F;
inline constexpr std::uint32_t SS_NOTIFY = 0x100;
inline constexpr std::uint32_t SS_CENTERIMAGE = 0x200;
// wParam is the kind of image and lParam its handle. The answer is the handle shown before, or 0,
// which lets the caller release the old image.
inline constexpr std::uint32_t STM_SETIMAGE = 0x172;
inline constexpr std::uint32_t STM_GETIMAGE = 0x173;
inline constexpr WPARAM IMAGE_BITMAP = 0;
inline constexpr std::uint16_t STN_CLICKED = 0;

// Edit fields.
inline constexpr std::uint32_t ES_LEFT = 0x0;
inline constexpr std::uint32_t ES_CENTER = 0x1;
inline constexpr std::uint32_t ES_MULTILINE = 0x4;
inline constexpr std::uint32_t ES_PASSWORD = 0x20;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x80;
inline constexpr std::uint32_t ES_READONLY = 0x800;
inline constexpr std::uint32_t ES_NUMBER = 0x2000;
// The answer packs the selection's start in the low word and its end in the high word; equal words
// mean a bare caret.
inline constexpr std::uint32_t EM_GETSEL = 0xB0;
inline constexpr std::uint32_t EM_SETSEL = 0xB1;
// wParam is the greatest length that typing may reach: with a limit of 3, typing 345 after 12
// leaves 123.
inline constexpr std::uint32_t EM_LIMITTEXT = 0xC5;
inline constexpr std::uint32_t EM_SETREADONLY = 0xCF;
inline constexpr std::uint16_t EN_SETFOCUS = 0x100;
inline constexpr std::uint16_t EN_KILLFOCUS = 0x200;
inline constexpr std::uint16_t EN_CHANGE = 0x300;

// List boxes.
inline constexpr std::uint32_t LBS_NOTIFY = 0x1;
inline constexpr std::uint32_t LBS_SORT = 0x2;
inline constexpr std::uint32_t LB_ADDSTRING = 0x180;
inline constexpr std::uint32_t LB_INSERTSTRING = 0x181;
inline constexpr std::uint32_t LB_DELETESTRING = 0x182;
inline constexpr std::uint32_t LB_RESETCONTENT = 0x184;
inline constexpr std::uint32_t LB_SETCURSEL = 0x186;
inline constexpr std::uint32_t LB_GETCURSEL = 0x188;
inline constexpr std::uint32_t LB_GETTEXT = 0x189;
inline constexpr std::uint32_t LB_GETTEXTLEN = 0x18A;
inline constexpr std::uint32_t LB_GETCOUNT = 0x18B;
inline constexpr std::uint32_t LB_GETTOPINDEX = 0x18E;
// Indexes start at 0, so -1 cannot be mistaken for an item; it answers both a bad index and a
// missing selection.
inline constexpr LRESULT LB_ERR = -1;
inline constexpr std::uint16_t LBN_SELCHANGE = 1;

// Combo boxes. The device adds a string with message 330.
inline constexpr std::uint32_t CBS_DROPDOWN = 0x2;
// Contains the bit of CBS_DROPDOWN, so testing that bit alone matches both kinds; compare the low
// two bits instead.
inline constexpr std::uint32_t CBS_DROPDOWNLIST = 0x3;
inline constexpr std::uint32_t CBS_SORT = 0x100;
inline constexpr std::uint32_t CB_GETCOUNT = 0x146;
inline constexpr std::uint32_t CB_GETCURSEL = 0x147;
inline constexpr std::uint32_t CB_GETLBTEXT = 0x148;
inline constexpr std::uint32_t CB_GETLBTEXTLEN = 0x149;
inline constexpr std::uint32_t CB_ADDSTRING = 0x14A;  // 330
inline constexpr std::uint32_t CB_RESETCONTENT = 0x14B;
inline constexpr std::uint32_t CB_FINDSTRINGEXACT = 0x158;
inline constexpr std::uint32_t CB_SETCURSEL = 0x14E;  // 334
inline constexpr std::uint32_t CB_SHOWDROPDOWN = 0x14F;
inline constexpr std::uint32_t CB_GETDROPPEDSTATE = 0x157;
inline constexpr LRESULT CB_ERR = -1;
// The same number as LBN_SELCHANGE. A parent tells the two apart by the control's identifier, not
// by the code.
inline constexpr std::uint16_t CBN_SELCHANGE = 1;
inline constexpr std::uint16_t CBN_EDITCHANGE = 5;

// List views.
inline constexpr std::uint32_t LVS_REPORT = 0x1;
inline constexpr std::uint32_t LVS_LIST = 0x3;
// Equal to LVS_LIST, so a nonzero result after masking does not mean a list; a report view gives
// 1.
inline constexpr std::uint32_t LVS_TYPEMASK = 0x3;
inline constexpr std::uint32_t LVS_SINGLESEL = 0x4;
inline constexpr std::uint32_t LVS_NOCOLUMNHEADER = 0x4000;
// An extended style, set through LVM_SETEXTENDEDLISTVIEWSTYLE. As a window style the same 0x4
// would mean LVS_SINGLESEL, so the two sets must not be mixed.
inline constexpr std::uint32_t LVS_EX_CHECKBOXES = 0x4;
inline constexpr std::uint32_t LVS_EX_FULLROWSELECT = 0x20;
inline constexpr std::uint32_t LVM_GETITEMCOUNT = 0x1004;
inline constexpr std::uint32_t LVM_DELETEALLITEMS = 0x1009;
// The search begins after the item in wParam, so -1 makes it start with item 0.
inline constexpr std::uint32_t LVM_GETNEXTITEM = 0x100C;
inline constexpr std::uint32_t LVM_SETCOLUMNWIDTH = 0x101E;
inline constexpr std::uint32_t LVM_SETITEMSTATE = 0x102B;
inline constexpr std::uint32_t LVM_GETITEMSTATE = 0x102C;
inline constexpr std::uint32_t LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037;
// wParam is the mask of bits to change and lParam their new values; 0x24 in both turns on check
// boxes and full-row selection.
inline constexpr std::uint32_t LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036;
inline constexpr std::uint32_t LVM_INSERTITEM = 0x104D;
inline constexpr std::uint32_t LVM_INSERTCOLUMN = 0x1061;
inline constexpr std::uint32_t LVM_GETITEMTEXT = 0x1073;
inline constexpr std::uint32_t LVIF_TEXT = 0x1;
inline constexpr std::uint32_t LVIF_STATE = 0x8;
inline constexpr std::uint32_t LVIS_FOCUSED = 0x1;
inline constexpr std::uint32_t LVIS_SELECTED = 0x2;
// Bits 12 to 15 hold the number of the state image. With check boxes, 1 is an unticked box and 2 a
// ticked one.
inline constexpr std::uint32_t LVIS_STATEIMAGEMASK = 0xF000;
inline constexpr std::uint32_t LVNI_SELECTED = 0x2;

// An item of a list view, passed by pointer in lParam.
struct ListViewItem {
  // Names the fields that hold something (LVIF_TEXT, LVIF_STATE). It starts at 0, so an item to
  // insert has to set it.
  std::uint32_t mask = 0;
  int item = 0;
  int subItem = 0;
  std::uint32_t state = 0;
  // Selects the bits of state that a change applies to; with LVIS_STATEIMAGEMASK a box can be
  // ticked without touching the selection.
  std::uint32_t stateMask = 0;
  // A string rather than a buffer and length, so LVM_GETITEMTEXT can fill it whatever the text's
  // length.
  std::u16string text;
};
// Puts an image number into the bits of LVIS_STATEIMAGEMASK: 2 gives 0x2000. Numbers above 15
// would spill past the mask.
inline constexpr std::uint32_t IndexToStateImageMask(std::uint32_t i) { return i << 12; }

// Progress bars.
inline constexpr std::uint32_t PBM_SETRANGE = 0x401;
// Adds wParam to the position, keeps the sum within the range and answers the position before: 92
// plus 20 in a range to 100 stops at 100 and answers 92.
inline constexpr std::uint32_t PBM_DELTAPOS = 0x403;
inline constexpr std::uint32_t PBM_SETSTEP = 0x404;
inline constexpr std::uint32_t PBM_STEPIT = 0x405;
inline constexpr std::uint32_t PBM_GETPOS = 0x408;

// Date and time pickers; lParam is a SystemTime*.
inline constexpr std::uint32_t DTS_UPDOWN = 0x1;
// Includes the bit of DTS_UPDOWN, so a test for the time format has to compare both bits, not look
// for a nonzero result.
inline constexpr std::uint32_t DTS_TIMEFORMAT = 0x9;
inline constexpr std::uint32_t DTM_GETSYSTEMTIME = 0x1001;
inline constexpr std::uint32_t DTM_SETSYSTEMTIME = 0x1002;
// Success is 0 here: DTM_GETSYSTEMTIME answers it when the record was filled, and
// DTM_SETSYSTEMTIME takes it as wParam to set a time.
inline constexpr LRESULT GDT_VALID = 0;
inline constexpr WPARAM GDT_NONE = 1;

// Tab controls.
inline constexpr std::uint32_t TCM_GETITEMCOUNT = 0x1304;

}  // namespace ce
