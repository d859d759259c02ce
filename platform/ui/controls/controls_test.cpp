/*
 * Tests the controls from outside, as a page uses them: a fixture makes a dialog, adds controls as
 * its children, sends them messages, taps and characters, and checks their answers and the
 * WM_COMMANDs that reach the dialog. ParentProc records those commands in gCommands, which the
 * tests share and clear before a step whose notifications they count. Input sent by the fixture is
 * handled before the call returns, so results can be checked at once. The tests that go through
 * host::Tap or PressDone work through the message queue and have to empty it first.
 */
#include "platform/ui/controls/controls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue_host.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell_host.h"

namespace ce {
namespace {

std::vector<std::pair<int, int>> gCommands;  // (identifier, notification)

// Records a command as, for instance, (1014, 1) for wParam 0x000103F6. The answer is 1 for
// WM_INITDIALOG, which leaves the first focus to the dialog, and 0 for other messages, which
// leaves them to default handling.
std::intptr_t ParentProc(WindowHandle, std::uint32_t message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND) gCommands.emplace_back(LOWORD(wParam), HIWORD(wParam));
  return message == WM_INITDIALOG;
}

// A dialog that hosts the control under test.
class ControlTest : public ::testing::Test {
 protected:
  // The queue and the recorded commands outlive a single test, so both are emptied before the new
  // dialog can add to them. If the dialog cannot be made, the fatal assertion keeps the test body
  // from running.
  void SetUp() override {
    host::ResetThreadQueue();
    gCommands.clear();
    DialogTemplate t;
    t.style = WS_POPUP | DS_SETFONT;
    t.cx = 160;
    t.cy = 200;
    t.hasFont = true;
    t.pointSize = 8;
    t.fontFace = u"Tahoma";
    dialog = CreateDialogIndirectParam({}, WriteDialogTemplate(t), {}, ParentProc, 0);
    ASSERT_TRUE(dialog);
  }
  // Destroying the dialog takes its child controls with it, so the tests need not destroy what
  // they add.
  void TearDown() override { DestroyWindow(dialog); }

  WindowHandle Add(const char16_t* cls, std::u16string_view text, std::uint32_t style, int id, int w = 100,
                   int h = 20) {
    // Each control starts 25 pixels below the one before, which keeps controls of the default
    // height of 20 apart. Taller ones may overlap, which does no harm to input sent straight to a
    // handle.
    WindowHandle c = CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10 + 25 * next++, w, h, dialog, id);
    // Controls made one by one do not get the dialog's font by themselves; without this step they
    // would measure and draw with the system font.
    SendMessage(c, WM_SETFONT, SendMessage(dialog, WM_GETFONT, 0, 0), 0);
    return c;
  }
  // Coordinates are relative to the control, and the messages go to it directly, without a search
  // for the window under the point. The 1 in wParam says that the button is down, the 0 that it is
  // up again.
  void Tap(WindowHandle c, int x, int y) {
    LPARAM at = MAKELPARAM(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
    SendMessage(c, WM_LBUTTONDOWN, 1, at);
    SendMessage(c, WM_LBUTTONUP, 0, at);
  }
  // Characters go to the control whether or not it has the focus, and land at its caret or replace
  // its selection.
  void Type(WindowHandle c, std::u16string_view text) {
    for (char16_t ch : text) SendMessage(c, WM_CHAR, ch, 0);
  }

  WindowHandle dialog;
  // Counts the controls added so far, for their vertical position.
  int next = 0;
};

TEST_F(ControlTest, ButtonsOfEveryKindClickAndTick) {
  struct Case {
    std::uint32_t style;
    std::vector<LRESULT> checksAfterClicks;  // BM_GETCHECK after 1, 2 clicks
  };
  // Plain check boxes and radio buttons stay at 0 because ticking them is the parent's work; the
  // automatic kinds tick themselves. Two clicks take a two-state box to 1 and back to 0, a
  // three-state box to 1 and then 2, and a radio button to 1, where it stays.
  const Case cases[] = {
      {BS_PUSHBUTTON, {0, 0}},         {BS_DEFPUSHBUTTON, {0, 0}},
      {BS_CHECKBOX, {0, 0}},           {BS_AUTOCHECKBOX, {1, 0}},
      {BS_AUTO3STATE, {1, 2}},         {BS_AUTOCHECKBOX | BS_PUSHLIKE, {1, 0}},
      {BS_RADIOBUTTON, {0, 0}},        {BS_AUTORADIOBUTTON, {1, 1}},
  };
  int id = 1100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    gCommands.clear();
    WindowHandle b = Add(kButtonClassName, u"S", c.style, ++id);
    std::vector<LRESULT> checks;
    // The first click is a tap and the second a BM_CLICK; both have to change the tick and notify
    // in the same way.
    Tap(b, 5, 5);
    checks.push_back(SendMessage(b, BM_GETCHECK, 0, 0));
    SendMessage(b, BM_CLICK, 0, 0);
    checks.push_back(SendMessage(b, BM_GETCHECK, 0, 0));
    EXPECT_EQ(checks, c.checksAfterClicks);
    EXPECT_EQ(gCommands, (std::vector<std::pair<int, int>>{{id, BN_CLICKED}, {id, BN_CLICKED}}));
  }
  // A tap that is released outside the button is no click.
  gCommands.clear();
  WindowHandle b = Add(kButtonClassName, u"Next ->", BS_PUSHBUTTON, 1028);
  SendMessage(b, WM_LBUTTONDOWN, 1, MAKELPARAM(5, 5));
  // The button is 100 pixels wide, so x = 500 is well outside it.
  SendMessage(b, WM_LBUTTONUP, 0, MAKELPARAM(500, 5));
  EXPECT_TRUE(gCommands.empty());
  // A disabled button ignores BM_CLICK.
  EnableWindow(b, false);
  SendMessage(b, BM_CLICK, 0, 0);
  EXPECT_TRUE(gCommands.empty());
}

// A group runs from a button with WS_GROUP up to the next one that has it, in the order of
// creation: the first three buttons form one group and the fourth starts another.
TEST_F(ControlTest, AutomaticRadioButtonsUntickTheirGroup) {
  WindowHandle full = Add(kButtonClassName, u"Full Backup", BS_AUTORADIOBUTTON | WS_GROUP, 1);
  WindowHandle custom = Add(kButtonClassName, u"Custom Backup", BS_AUTORADIOBUTTON, 2);
  WindowHandle scheduled = Add(kButtonClassName, u"Scheduled Backup", BS_AUTORADIOBUTTON, 3);
  WindowHandle other = Add(kButtonClassName, u"Other group", BS_AUTORADIOBUTTON | WS_GROUP, 4);
  SendMessage(full, BM_SETCHECK, BST_CHECKED, 0);
  SendMessage(other, BM_SETCHECK, BST_CHECKED, 0);
  // Only this click may untick Full Backup. The button of the other group was ticked beforehand,
  // so a search that ran past the group's end would show.
  SendMessage(scheduled, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessage(full, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(custom, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(scheduled, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessage(other, BM_GETCHECK, 0, 0), 1) << "the next group is left alone";
}

TEST_F(ControlTest, StaticsHoldTextAndBitmaps) {
  WindowHandle label = Add(kStaticClassName, u"Backup folder:", SS_LEFT, 1073);
  EXPECT_EQ(GetWindowText(label), u"Backup folder:");
  WindowHandle picture = Add(kStaticClassName, u"", SS_BITMAP, 1100);
  std::vector<std::uint32_t> px(4, 0xFF0000);
  GdiObject first = CreateBitmapFromPixels(2, 2, px);
  GdiObject second = CreateBitmapFromPixels(2, 2, px);
  // The answer is the image shown before: 0 at first, then the first bitmap once the second
  // replaces it.
  EXPECT_EQ(SendMessage(picture, STM_SETIMAGE, IMAGE_BITMAP, first.value), 0);
  EXPECT_EQ(SendMessage(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), static_cast<LRESULT>(first.value));
  EXPECT_EQ(SendMessage(picture, STM_SETIMAGE, IMAGE_BITMAP, second.value), static_cast<LRESULT>(first.value));
  // The test made the bitmaps and deletes both itself.
  DeleteObject(first);
  DeleteObject(second);
}

TEST_F(ControlTest, EditFieldsTypeScrollAndNotify) {
  // 40 pixels are too narrow for the text typed below, so it fits only if the field scrolls.
  WindowHandle edit = Add(kEditClassName, u"", ES_AUTOHSCROLL | WS_BORDER, 1001, 40);
  Type(edit, u"BackUp2006_5_14.exe");
  EXPECT_EQ(GetWindowText(edit), u"BackUp2006_5_14.exe") << "the field scrolls instead of refusing text";
  SendMessage(edit, WM_CHAR, u'\b', 0);
  EXPECT_EQ(GetWindowText(edit), u"BackUp2006_5_14.ex");
  // Characters 0 to 5, BackUp, are selected, so the X replaces them and 2006_5_14.ex remains.
  SendMessage(edit, EM_SETSEL, 0, 6);
  Type(edit, u"X");
  EXPECT_EQ(GetWindowText(edit), u"X2006_5_14.ex");
  EXPECT_EQ(gCommands.back(), (std::pair<int, int>{1001, EN_CHANGE}));

  WindowHandle digits = Add(kEditClassName, u"", ES_NUMBER, 1002);
  // The letter is dropped and typing goes on after it.
  Type(digits, u"1a2");
  EXPECT_EQ(GetWindowText(digits), u"12");
  WindowHandle readOnly = Add(kEditClassName, u"fixed", ES_READONLY, 1003);
  Type(readOnly, u"zz");
  EXPECT_EQ(GetWindowText(readOnly), u"fixed");
  SendMessage(digits, EM_LIMITTEXT, 3, 0);
  // The field already holds 12, so the limit of 3 lets in the 3 and drops the 4 and the 5.
  Type(digits, u"345");
  EXPECT_EQ(GetWindowText(digits), u"123");
}

TEST_F(ControlTest, EditFieldsRaiseTheInputPanelWhenThePageHasAPreferenceWindow) {
  WindowHandle edit = Add(kEditClassName, u"", 0, 1001);
  WindowHandle button = Add(kButtonClassName, u"b", 0, 1002);
  SetFocus(edit);
  EXPECT_FALSE(host::InputPanelUp()) << "no SIPPREF window yet";
  // The focus has to leave the edit field here, or setting it again below would be no change and
  // the panel would not be asked for.
  SetFocus(button);
  // A child of the dialog, which is the edit field's parent, so the upward search finds it at its
  // first step. It needs neither size nor visibility.
  CreateWindowEx(0, kSipPrefClassName, u"", WS_CHILD, 0, 0, 0, 0, dialog, 0);
  SetFocus(edit);
  EXPECT_TRUE(host::InputPanelUp());
  SetFocus(button);
  EXPECT_FALSE(host::InputPanelUp());
}

TEST_F(ControlTest, ListBoxSelectionAndTexts) {
  WindowHandle list = Add(kListBoxClassName, u"", LBS_NOTIFY, 1002, 100, 40);
  for (const char16_t* s : {u"b", u"a", u"c"}) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
  // LB_GETTEXT writes the text and a terminator without knowing the buffer's size; one letter
  // needs 2 of the 8 places.
  char16_t buffer[8];
  EXPECT_EQ(SendMessage(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(buffer)), 1);
  EXPECT_EQ(std::u16string(buffer), u"c") << "unsorted lists keep the order of adding";
  // There are three items, so index 7 is refused with LB_ERR and the earlier selection has to
  // survive.
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 7, 0), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2) << "an index past the end changes nothing";
}

TEST_F(ControlTest, ComboBoxesAddSelectAndType) {
  WindowHandle sorted = Add(kComboBoxClassName, u"", CBS_DROPDOWN | CBS_SORT, 1065, 130, 60);
  // Added in the order S, M, C; sorted, the CF Card path comes first and so is item 0.
  for (const char16_t* s : {u"\\Storage Card\\UVO_BACKUP", u"\\My Documents\\UVO_BACKUP", u"\\CF Card\\UVO_BACKUP"})
    SendMessage(sorted, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessage(sorted, CB_SETCURSEL, 0, 0), 0);
  EXPECT_EQ(GetWindowText(sorted), u"\\CF Card\\UVO_BACKUP");
  EXPECT_EQ(SendMessage(sorted, CB_GETCURSEL, 0, 0), 0);
  WindowHandle accented = Add(kComboBoxClassName, u"", CBS_DROPDOWN | CBS_SORT, 1066, 130, 60);
  // By code unit É (U+00C9) comes before é (U+00E9), which would put Écran first. With case
  // ignored the two letters are equal, and b before c decides for ébauche.
  for (const char16_t* s : {u"\\Écran", u"\\ébauche"})
    SendMessage(accented, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessage(accented, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(GetWindowText(accented), u"\\ébauche") << "items sort without regard to case beyond ASCII";

  WindowHandle plain = Add(kComboBoxClassName, u"", CBS_DROPDOWN, 1014, 130, 60);
  // The bare numbers 330, 334 and 0x147 are CB_ADDSTRING, CB_SETCURSEL and CB_GETCURSEL, so these
  // lines also pin the values of the constants.
  for (const char16_t* s : {u"Storage Card", u"My Documents"}) SendMessage(plain, 330, 0, reinterpret_cast<LPARAM>(s));
  SendMessage(plain, 334, 1, 0);
  EXPECT_EQ(GetWindowText(plain), u"My Documents") << "unsorted combo boxes keep the order of adding";
  EXPECT_EQ(SendMessage(plain, 0x147, 0, 0), 1);
  // Choosing an item leaves the caret after its text, so typing appends to it.
  Type(plain, u"\\x");
  EXPECT_EQ(GetWindowText(plain), u"My Documents\\x");
  EXPECT_EQ(SendMessage(plain, CB_GETCURSEL, 0, 0), CB_ERR) << "typed text is no item";
  SetWindowText(plain, u"\\Temp");
  EXPECT_EQ(GetWindowText(plain), u"\\Temp");

  // The arrow opens the list; a tap on its second row chooses that item.
  Tap(plain, 120, 5);
  ASSERT_EQ(SendMessage(plain, CB_GETDROPPEDSTATE, 0, 0), 1);
  // Clears whatever opening the list reported, so that the check at the end counts the choice
  // alone.
  gCommands.clear();
  // The dropped list is a top-level window of its own, and the newest one is last.
  WindowHandle list = TopLevelWindows().back();
  int row = 0;
  {
    // Measures a row as LineHeight does, in the combo box's own font, because the row height
    // depends on that font.
    DeviceContext dc = GetDC({});
    SelectObject(dc, GdiObject{static_cast<std::uint32_t>(SendMessage(plain, WM_GETFONT, 0, 0))});
    TextMetrics m;
    GetTextMetrics(dc, &m);
    row = m.height;
    ReleaseDC({}, dc);
  }
  // One pixel of border, one whole row and half of the next reach the middle of the second row:
  // with rows of 13 pixels, y is 1 + 13 + 6 = 20.
  Tap(list, 10, 1 + row + row / 2);
  EXPECT_EQ(SendMessage(plain, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(GetWindowText(plain), u"My Documents");
  EXPECT_EQ(gCommands, (std::vector<std::pair<int, int>>{{1014, CBN_SELCHANGE}}));
}

TEST_F(ControlTest, ListViewWithCheckBoxes) {
  WindowHandle list = Add(kListViewClassName, u"", LVS_REPORT | LVS_NOCOLUMNHEADER, 1043, 200, 100);
  // 0x24 is LVS_EX_CHECKBOXES (0x4) with LVS_EX_FULLROWSELECT (0x20), given both as the mask and
  // as the values.
  SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x24, 0x24);
  const char16_t* items[] = {u"PIM Date (Task ,Appointment....", u"Emails", u"Registry", u"My Documents"};
  for (int i = 0; i < 4; ++i) {
    ListViewItem item;
    item.mask = LVIF_TEXT;
    item.item = i;
    item.text = items[i];
    EXPECT_EQ(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)), i);
  }
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 4);
  // Shifts the state image number down to the low bits: 0x1000 becomes 1, an unticked box, and
  // 0x2000 becomes 2, a ticked one.
  auto state = [&](int i) { return SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), 0xF000) >> 12; };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state(i), 1) << "new items are unticked";
  ListViewItem tick;
  tick.state = IndexToStateImageMask(2);
  // Limits the change to the box; the selection bits in state are 0 but are not applied.
  tick.stateMask = LVIS_STATEIMAGEMASK;
  SendMessage(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&tick));
  EXPECT_EQ(state(2), 2);
  // A tap on the box of the second row ticks it; a tap on its text selects it.
  int rowHeight = 15;
  // Rows start at y = 1, so the second covers 16 to 30 and y = 21 falls inside it. x = 6 is on the
  // box, while x = 60 below is on the text.
  Tap(list, 6, 1 + rowHeight + 5);
  EXPECT_EQ(state(1), 2);
  Tap(list, 60, 1 + rowHeight + 5);
  EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, 1, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED));
  EXPECT_EQ(state(1), 2) << "selecting leaves the box alone";
  ListViewItem text;
  // The item is chosen by wParam and the column by subItem, which is 0 here, the item's own text.
  SendMessage(list, LVM_GETITEMTEXT, 3, reinterpret_cast<LPARAM>(&text));
  EXPECT_EQ(text.text, u"My Documents");
}

TEST_F(ControlTest, LongListsScrollWithTheirScrollBar) {
  WindowHandle view = Add(kListViewClassName, u"", LVS_REPORT | LVS_NOCOLUMNHEADER, 1043, 120, 47);  // 3 rows
  WindowHandle box = Add(kListBoxClassName, u"", 0, 1002, 120, 41);
  for (int i = 0; i < 10; ++i) {
    ListViewItem item;
    item.mask = LVIF_TEXT;
    item.item = i;
    item.text = u"item";
    SendMessage(view, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
  }
  // x = 115 is right of 120 - 11 = 109, where the bar begins, and y = 40 is below the middle, 23.
  // The top row goes from 0 to 3.
  Tap(view, 115, 40);  // the lower half of the scroll bar: one page down
  Tap(view, 40, 1 + 5);  // the first row shown
  // -1 starts the search at item 0, so the answer is the first selected item. The first row shown
  // is item 3 after the page down; without scrolling it would be item 0.
  EXPECT_EQ(SendMessage(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
  SendMessage(view, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessage(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 4);
  Tap(box, 115, 35);
  // How many rows the list box shows depends on its font, so the test asks only that it moved, and
  // that a page up brings it back to 0.
  EXPECT_GT(SendMessage(box, LB_GETTOPINDEX, 0, 0), 0);
  Tap(box, 115, 3);
  EXPECT_EQ(SendMessage(box, LB_GETTOPINDEX, 0, 0), 0);
}

TEST_F(ControlTest, ProgressBarPositions) {
  WindowHandle bar = Add(kProgressClassName, u"", 0, 1006);
  struct Case {
    std::uint32_t message;
    WPARAM wParam;
    LRESULT answer;
    LRESULT position;
  };
  // The rows build on each other: the answer to a message is the position that the row before
  // left. No range is set, so 0 to 100 applies: 92 + 20 and 500 both end at 100.
  const Case cases[] = {{PBM_SETPOS, 8, 0, 8},    {PBM_SETPOS, 92, 8, 92},  {PBM_DELTAPOS, 20, 92, 100},
                        {PBM_SETPOS, 500, 100, 100}, {PBM_SETPOS, 0, 100, 0}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SendMessage(bar, cases[i].message, cases[i].wParam, 0), cases[i].answer);
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), cases[i].position);
  }
}

TEST_F(ControlTest, TimePickerArrowsChangeTheSelectedPart) {
  WindowHandle picker = Add(kDateTimeClassName, u"", DTS_TIMEFORMAT, 1059, 120, 20);
  // The fields run year, month, day of the week, day, hour, minute, second and milliseconds, so
  // this is 9:05 on 14 May 2006.
  SystemTime t{2006, 5, 0, 14, 9, 5, 0, 0};
  EXPECT_EQ(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t)), 1);
  // x = 115 of 120 is on the arrows and y = 3 on the upper one, so the hour goes from 9 to 10.
  Tap(picker, 115, 3);  // up arrow: hours by default
  SystemTime got;
  EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got)), GDT_VALID);
  EXPECT_EQ(got.hour, 10);
  EXPECT_EQ(got.minute, 5);
  SendMessage(picker, WM_KEYDOWN, VK_RIGHT, 0);  // minutes
  SendMessage(picker, WM_KEYDOWN, VK_DOWN, 0);
  // Two steps down take the minutes from 5 to 3. The hour was raised before, so a part that failed
  // to change over to minutes would show here.
  SendMessage(picker, WM_KEYDOWN, VK_DOWN, 0);
  SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.minute, 3);
  EXPECT_EQ(got.year, 2006) << "the date is kept";
}

// What a control starts from is set up as it is created: an edit field's caret
// after its text, a time picker's time from the clock.
TEST_F(ControlTest, ControlsStartFromWhatTheirCreationGaveThem) {
  WindowHandle edit = Add(kEditClassName, u"My Documents", 0, 1001);
  // My Documents has 12 characters; equal start and end mean a caret behind the last one with
  // nothing selected.
  EXPECT_EQ(SendMessage(edit, EM_GETSEL, 0, 0), MAKELPARAM(12, 12));
  Type(edit, u"\\x");
  EXPECT_EQ(GetWindowText(edit), u"My Documents\\x");

  // Turns a time into one number that can be compared. Milliseconds are dropped because the picker
  // starts on a whole second: a clock reading of 10:00:00.900 would otherwise count as later than
  // the 10:00:00 shown.
  auto ticks = [](SystemTime t) {
    t.milliseconds = 0;
    FileTime f;
    EXPECT_TRUE(SystemTimeToFileTime(t, &f));
    return f.Ticks();
  };
  std::uint64_t before = ticks(GetLocalTime());
  // The picker reads the clock while it is created, so its time has to lie between the readings
  // before and after, even when a second passes in between.
  WindowHandle picker = Add(kDateTimeClassName, u"", DTS_TIMEFORMAT, 1059, 120, 20);
  std::uint64_t after = ticks(GetLocalTime());
  SystemTime shown;
  ASSERT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown)), GDT_VALID);
  EXPECT_EQ(shown.milliseconds, 0);
  EXPECT_GE(ticks(shown), before);
  EXPECT_LE(ticks(shown), after);
}

// A control's state ends with its WM_DESTROY. Messages that still reach it (here
// from a subclassing procedure once the control has handled WM_DESTROY) get
// DefWindowProc's answers: no state is read or made again, no tap notifies the
// page or opens a window.
TEST_F(ControlTest, MessagesAfterDestructionGetDefaultAnswers) {
  struct Watch {
    LPARAM original = 0;
    std::uint32_t query = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::vector<LRESULT> answers;  // to the inputs below, then to the query
  };
  // Static, because the subclassing procedure below is a plain function pointer and so its lambda
  // can capture nothing.
  static Watch watch;
  struct Case {
    const char16_t* cls;
    std::uint32_t style;
    std::function<void(WindowHandle)> fill;
    std::uint32_t query;  // answers from what fill gave the control: not 0 while it lives
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<std::uint32_t> px(4, 0xFF0000);
  GdiObject bitmap = CreateBitmapFromPixels(2, 2, px);
  SystemTime time{2006, 5, 0, 14, 9, 5, 0, 0};
  // Builds a step that sends one fixed message to a control which does not exist yet. The values
  // are captured by copy, so the step still works after send has returned.
  auto send = [](std::uint32_t m, WPARAM wp, LPARAM lp) { return [=](WindowHandle c) { SendMessage(c, m, wp, lp); }; };
  ListViewItem item;
  item.mask = LVIF_TEXT;
  item.text = u"Emails";
  // The query must give something other than 0 after fill. The time picker needs no filling, as
  // DTM_SETSYSTEMTIME itself answers 1 while the control lives; WM_NULL stands in for the step.
  const Case cases[] = {
      {kButtonClassName, BS_AUTOCHECKBOX, send(BM_SETCHECK, BST_CHECKED, 0), BM_GETCHECK, 0, 0},
      {kStaticClassName, SS_BITMAP | SS_NOTIFY, send(STM_SETIMAGE, IMAGE_BITMAP, bitmap.value), STM_GETIMAGE,
       IMAGE_BITMAP, 0},
      {kEditClassName, 0, send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abc")), EM_GETSEL, 0, 0},
      {kListBoxClassName, LBS_NOTIFY, send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a")), LB_GETCOUNT, 0, 0},
      {kComboBoxClassName, CBS_DROPDOWN, send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a")), CB_GETCOUNT, 0, 0},
      {kListViewClassName, LVS_REPORT, send(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)), LVM_GETITEMCOUNT, 0,
       0},
      {kProgressClassName, 0, send(PBM_SETPOS, 5, 0), PBM_GETPOS, 0, 0},
      {kDateTimeClassName, DTS_TIMEFORMAT, send(WM_NULL, 0, 0), DTM_SETSYSTEMTIME, GDT_VALID,
       reinterpret_cast<LPARAM>(&time)},
  };
  int id = 1200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls, c.cls + std::char_traits<char16_t>::length(c.cls)));
    WindowHandle control = Add(c.cls, u"", c.style, ++id, 120, 60);
    c.fill(control);
    // Without this check the zeros expected after destruction would prove nothing, since a query
    // that gives 0 at all times would pass too.
    ASSERT_NE(SendMessage(control, c.query, c.wParam, c.lParam), 0);
    watch = Watch{0, c.query, c.wParam, c.lParam, {}};
    // SetWindowLong returns the procedure it replaces, which the new one needs in order to pass
    // messages on.
    watch.original = SetWindowLong(control, GWL_WNDPROC, reinterpret_cast<LPARAM>(+[](WindowHandle w, std::uint32_t m,
                                                                                     WPARAM wp, LPARAM lp) -> LRESULT {
      // The control's own procedure runs first, so by the time WM_DESTROY goes on below,
      // ControlProc has dropped the state.
      LRESULT r = CallWindowProc(reinterpret_cast<WindowProc>(watch.original), w, m, wp, lp);
      // Also ends the recursion: the messages sent below come back through this procedure, are
      // passed on and return here.
      if (m != WM_DESTROY) return r;
      const MSG inputs[] = {{w, WM_LBUTTONDOWN, 1, MAKELPARAM(5, 5)}, {w, WM_LBUTTONUP, 0, MAKELPARAM(5, 5)},
                            {w, WM_KEYDOWN, VK_DOWN, 0}, {w, WM_CHAR, u'x', 0}, {w, WM_SETFOCUS, 0, 0}, {w, WM_PAINT, 0, 0}};
      for (const MSG& in : inputs) watch.answers.push_back(SendMessage(w, in.message, in.wParam, in.lParam));
      watch.answers.push_back(SendMessage(w, watch.query, watch.wParam, watch.lParam));
      return r;
    }));
    std::size_t windows = TopLevelWindows().size();
    gCommands.clear();
    DestroyWindow(control);
    // Six inputs and the query make seven answers, and DefWindowProc answers 0 to each of them.
    EXPECT_EQ(watch.answers, std::vector<LRESULT>(7, 0));
    EXPECT_TRUE(gCommands.empty());
    // A tap or key that still reached a live combo box could open its list, which would add a
    // top-level window.
    EXPECT_EQ(TopLevelWindows().size(), windows);
  }
  DeleteObject(bitmap);
}

TEST_F(ControlTest, HiddenWindowsAndMenuBars) {
  WindowHandle tab = CreateWindowEx(0, kTabControlClassName, u"", 0, 0, 0, 0, 0, dialog, 0);
  WindowHandle sip = CreateWindowEx(0, kSipPrefClassName, u"", 0, 0, 0, 0, 0, dialog, 0);
  EXPECT_TRUE(tab && sip);
  // The window was made without WS_VISIBLE, and its class does not show it by itself.
  EXPECT_FALSE(IsWindowVisible(tab));
  ShMenuBarInfo bar;
  bar.parent = dialog;
  bar.flags = SHCMBF_EMPTYBAR;
  ASSERT_TRUE(SHCreateMenuBar(&bar));
  EXPECT_TRUE(IsWindow(bar.menuBar));
  // An empty bar still has a menu handle; the menu just holds no items.
  MenuHandle menu{static_cast<std::uint32_t>(SendMessage(bar.menuBar, SHCMBM_GETMENU, 0, 0))};
  EXPECT_TRUE(menu);
  EXPECT_TRUE(MenuItems(menu).empty());
  ShInitDialogInfo init{SHIDIM_FLAGS, dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
  ASSERT_TRUE(SHInitDialog(init));
  Rect r;
  GetWindowRect(dialog, &r);
  // The screen is 240 by 320; 26 rows for the taskbar and 26 for the menu bar leave 26 to 294.
  EXPECT_EQ(r, (Rect{0, 26, 240, 294})) << "between the taskbar and the menu bar";
  ShowWindow(dialog, SW_SHOW);
  EXPECT_EQ(host::DoneButtonOwner(), dialog);
  gCommands.clear();
  EXPECT_TRUE(host::PressDone());
  MSG msg;
  while (PeekMessage(&msg, {}, PM_REMOVE)) DispatchMessage(&msg);
  // Done reaches the page as command 1, the identifier of an OK button, with code 0 like a click.
  // The loop above delivers what was queued before the check.
  EXPECT_EQ(gCommands, (std::vector<std::pair<int, int>>{{1, 0}}));
}

// Turning the screen resizes full-screen pages and their menu bars, as the device does.
TEST_F(ControlTest, RotationResizesFullScreenPagesAndMenuBars) {
  // Static for the procedure below, which can capture nothing; being static it would keep old
  // entries, so it is cleared first.
  static std::vector<std::pair<int, int>> sizes;
  sizes.clear();
  ShInitDialogInfo init{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLGFULLSCREEN};
  SHInitDialog(init);
  ShowWindow(dialog, SW_SHOW);
  ShMenuBarInfo bar;
  bar.parent = dialog;
  bar.flags = SHCMBF_EMPTYBAR;
  ASSERT_TRUE(SHCreateMenuBar(&bar));
  // Watches the page's WM_SIZE through a subclassing procedure.
  static LPARAM original;
  original = SetWindowLong(dialog, GWL_WNDPROC, reinterpret_cast<LPARAM>(+[](WindowHandle w, std::uint32_t m,
                                                                              WPARAM wp, LPARAM lp) -> LRESULT {
    // lParam carries the new client width in the low word and the height in the high word.
    if (m == WM_SIZE) sizes.emplace_back(LOWORD(static_cast<std::uintptr_t>(lp)), HIWORD(static_cast<std::uintptr_t>(lp)));
    return CallWindowProc(reinterpret_cast<WindowProc>(original), w, m, wp, lp);
  }));
  host::RotateScreen();
  Rect page, menu;
  GetWindowRect(dialog, &page);
  GetWindowRect(bar.menuBar, &menu);
  // Turned, the screen is 320 by 240: the menu bar takes rows 214 to 240 and the page 26 to 214,
  // which is the height of 188 checked below. A single entry also shows that the page is resized
  // just once.
  EXPECT_EQ(page, (Rect{0, 26, 320, 214}));
  EXPECT_EQ(menu, (Rect{0, 214, 320, 240}));
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{320, 188}}));
  host::RotateScreen();
  GetWindowRect(dialog, &page);
  EXPECT_EQ(page, (Rect{0, 26, 240, 294}));
  // The screen size outlasts the test, so it is put back for those that follow.
  host::ResetScreenSize();
  // Gives the dialog its own procedure back before TearDown destroys it.
  SetWindowLong(dialog, GWL_WNDPROC, original);
}

// The page menu bar from menu resource 102: "Tools" opens a menu whose "About"
// sends command 40003 to the page; the grayed "Main" entry shows no button.
TEST_F(ControlTest, MenuBarFromAResourceOpensItsMenu) {
  ShowWindow(dialog, SW_SHOW);
  ShMenuBarInfo bar;
  bar.parent = dialog;
  bar.menuId = 102;
  bar.instance = GetProgramModule();
  ASSERT_TRUE(SHCreateMenuBar(&bar));
  MenuHandle menu{static_cast<std::uint32_t>(SendMessage(bar.menuBar, SHCMBM_GETMENU, 0, 0))};
  // Both entries are in the menu, although the grayed one has no button on the bar.
  ASSERT_EQ(MenuItems(menu).size(), 2u);
  Rect r;
  GetWindowRect(bar.menuBar, &r);
  EXPECT_EQ(r, (Rect{0, 294, 240, 320}));
  // Taps made through host::Tap are delivered from the queue, so nothing has happened until it is
  // emptied.
  auto pump = [] {
    MSG msg;
    while (PeekMessage(&msg, {}, PM_REMOVE)) DispatchMessage(&msg);
  };
  // The host:: prefix matters: the fixture's own Tap takes a control and control coordinates, this
  // one a point on the screen. y = 305 lies within the bar's rows, 294 to 320.
  EXPECT_TRUE(host::Tap(Point{30, 305}));  // "Tools"
  pump();
  WindowHandle popup = TopLevelWindows().back();
  // Had no menu opened, the newest top-level window would not be a new one and the taps below
  // would hit the wrong place.
  ASSERT_NE(popup, bar.menuBar) << "the menu opened";
  Rect p;
  GetWindowRect(popup, &p);
  gCommands.clear();
  // The popup's position is read from its window, as the point has to be given in screen
  // coordinates.
  EXPECT_TRUE(host::Tap(Point{p.left + 10, p.top + 5}));  // "About"
  pump();
  EXPECT_EQ(gCommands, (std::vector<std::pair<int, int>>{{40003, 0}}));
  // Choosing an entry closes the menu and destroys its window.
  EXPECT_FALSE(IsWindow(popup));
  gCommands.clear();
  host::Tap(Point{200, 305});  // where "Main" would be: hidden, nothing happens
  pump();
  EXPECT_TRUE(gCommands.empty());
}

}  // namespace
}  // namespace ce
