/*
 * Turns the text of a UI script into checked lines and plays them one by one against the running
 * program. ParseUiScript splits every line into tokens and tests the name and argument count
 * against one table, which is what lets Runner index its arguments without looking again. Runner
 * polls until the wanted page, control or message box is there, acts on it, then waits for the
 * program to go idle before the next line starts. A failing step leaves its explanation in one
 * shared string, and RunUiScript puts the line number and text in front of it.
 */
#include "platform/ui/ui_script.h"

#include <chrono>
#include <map>
#include <thread>

#include "platform/kernel/device_paths.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell_host.h"

namespace ce::host {
namespace {

// Action name and how many arguments it takes (at least, at most).
const std::map<std::string, std::pair<std::size_t, std::size_t>>& Actions() {
  // Both bounds are inclusive. Runner::Run reads a[0] and a[1] relying on these counts, so a new
  // action needs an entry here as well as a branch there, and lowering a minimum means checking
  // that branch.
  static const std::map<std::string, std::pair<std::size_t, std::size_t>> actions = {
      {"wait", {1, 2}},  {"click", {1, 1}},  {"tick", {2, 2}},       {"untick", {2, 2}},
      {"type", {2, 2}},  {"choose", {2, 2}}, {"answer", {1, 1}},     {"done", {0, 0}},
      {"rotate", {0, 0}}, {"screenshot", {1, 1}}, {"check", {2, 2}}, {"sleep", {1, 1}}};
  return actions;
}

// Appends the tokens of one line to *out. A quote opens a quoted text only at the start of a
// token: ab"c is one plain word, while "a"b gives the two tokens a and b because the closing quote
// ends the first.
bool Tokenize(std::string_view line, std::vector<std::string>* out, std::string* error) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string token;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        // The index moves past c at once, so the escape test below looks at the character after a
        // backslash. In \My that is M, so the backslash is kept and M follows on the next turn.
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // \" and \\ are escapes; any other backslash is kept, so device paths read as written.
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) c = line[i++];
        token.push_back(c);
      }
      if (!closed) {
        *error = "a quoted text is not closed";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') token.push_back(line[i++]);
    }
    // An empty quoted text is pushed too and counts as an argument, which is how a script can type
    // nothing.
    out->push_back(token);
  }
  return true;
}

// Accepts digits with an optional leading minus that must be followed by something: -5 passes, a
// lone minus and the empty text do not.
bool IsNumber(std::u16string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] >= u'0' && s[i] <= u'9') && !(i == 0 && s[i] == u'-' && s.size() > 1)) return false;
  return true;
}

// Expects text that IsNumber accepts, since std::stoi throws when it finds no digits. FindControl
// tests just before the call; the numbers Run reads were tested by ParseUiScript.
int Number(std::u16string_view s) { return std::stoi(ToUtf8(s)); }

// A control of the page by identifier or by text.
WindowHandle FindControl(WindowHandle page, std::u16string_view name) {
  if (!page) return {};
  if (IsNumber(name)) return GetDlgItem(page, Number(name));
  // Compares the exact text of direct children only, and the first match wins even if it is
  // hidden. Text made up of digits never gets here, as it was taken for an identifier above.
  for (WindowHandle c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetWindowText(c) == name) return c;
  return {};
}

WindowHandle TopMessageBox() {
  // The list runs from back to front, so walking it in reverse finds the box lying on top when
  // several are up.
  std::vector<WindowHandle> tops = TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (IsWindowVisible(*it) && IsMessageBoxWindow(*it)) return *it;
  return {};
}

bool IsSelfOrDescendantOf(WindowHandle ancestor, WindowHandle w) {
  // GetParent answers the owner for a window without WS_CHILD. Stopping there keeps a pop-up owned
  // by a page from counting as a part of that page. A null w gives false.
  for (; w; w = (GetWindowLong(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : WindowHandle{})
    if (w == ancestor) return true;
  return false;
}

Point Centre(WindowHandle w) {
  Rect r;
  GetWindowRect(w, &r);
  return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Carries out the lines of one script run. reason_ is overwritten by failed attempts along the
// way, so it means something only after Run has returned false. The options are held by reference
// and must outlive the runner.
class Runner {
 public:
  explicit Runner(const UiScriptOptions& options) : options_(options) {}

  // Retries attempt until it succeeds or the time is up; the last reason explains the failure.
  template <class F>
  bool Within(int ms, F attempt) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      // The attempt comes before the look at the clock, so even a time of 0 gets one try.
      if (attempt()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The control named on the top page, visible and enabled.
  bool Control(std::u16string_view name, WindowHandle* out) {
    return Within(options_.timeoutMs, [&] {
      // The page is looked up afresh on every attempt because the program may switch pages while
      // the script waits. *out is written only on success.
      WindowHandle page = TopDialog();
      WindowHandle c = FindControl(page, name);
      if (!page) {
        reason_ = "no page is up";
      } else if (!c) {
        reason_ = "the page \"" + ToUtf8(GetWindowText(page)) + "\" has no control " + ToUtf8(name);
      } else if (!IsWindowVisible(c)) {
        reason_ = "control " + ToUtf8(name) + " is hidden";
      } else if (!IsWindowEnabled(c)) {
        reason_ = "control " + ToUtf8(name) + " is disabled";
      } else {
        *out = c;
        return true;
      }
      return false;
    });
  }

  bool Settle() {
    if (WaitForIdle(options_.timeoutMs)) return true;
    reason_ = "the program did not take its input within " + std::to_string(options_.timeoutMs) + " ms";
    return false;
  }

  // The branches down to the message box need no control of the page. The ones after it share a
  // single lookup by a[0], which waits for the control to be visible and enabled.
  bool Run(const UiScriptLine& line) {
    const auto& a = line.args;
    const std::string& act = line.action;
    if (act == "wait") {
      int ms = a.size() > 1 ? Number(a[1]) : options_.timeoutMs;
      if (Within(ms, [&] { return static_cast<bool>(FindPage(a[0])); })) return Settle();
      reason_ = "no page \"" + ToUtf8(a[0]) + "\" within " + std::to_string(ms) + " ms";
      return false;
    }
    if (act == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(Number(a[0])));
      return true;
    }
    if (act == "done") {
      // Input still in progress may change which window owns the Done button, so the program goes
      // idle before the button is pressed.
      if (!Settle()) return false;
      if (!PressDone()) {
        reason_ = "no Done button is shown";
        return false;
      }
      return Settle();
    }
    if (act == "rotate") {
      RotateScreen();
      return Settle();
    }
    if (act == "screenshot") {
      if (!Settle()) return false;
      // Joining paths with / drops the left side when the right one is absolute, so a script can
      // also name a full path.
      std::filesystem::path file = options_.baseDir / std::filesystem::path(ToUtf8(a[0]));
      return SaveScreenshot(file, &reason_);
    }
    if (act == "answer") {
      WindowHandle button;
      bool found = Within(options_.timeoutMs, [&] {
        WindowHandle box = TopMessageBox();
        // Assigned on every attempt, so a button of a box that has since closed is not carried
        // over.
        button = box ? FindControl(box, a[0]) : WindowHandle{};
        reason_ = box ? "the message box has no button " + ToUtf8(a[0]) : "no message box is up";
        return static_cast<bool>(button);
      });
      if (!found || !Settle()) return false;
      Tap(Centre(button));
      return Settle();
    }
    WindowHandle c;
    if (!Control(a[0], &c)) return false;
    if (act == "click") {
      // A person can only tap what is on the screen and not covered.
      Point p = Centre(c);
      if (!IsSelfOrDescendantOf(c, WindowAt(p))) {
        reason_ = "control " + ToUtf8(a[0]) + " is covered or off the screen";
        return false;
      }
      Tap(p);
      return Settle();
    }
    if (act == "tick" || act == "untick") {
      ListViewItem item;
      // State image 2 is the ticked box and 1 the empty one. The mask limits the change to those
      // bits, leaving selection and focus of the item alone.
      item.state = IndexToStateImageMask(act == "tick" ? 2 : 1);
      item.stateMask = LVIS_STATEIMAGEMASK;
      int index = Number(a[1]);
      // Indexes start at 0: a list of three items accepts 0 to 2 and refuses 3.
      if (index < 0 || index >= SendMessage(c, LVM_GETITEMCOUNT, 0, 0)) {
        reason_ = "the list has no item " + std::to_string(index);
        return false;
      }
      SendMessage(c, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
      return Settle();
    }
    if (act == "type") {
      // As a person selects the whole text and types over it; typing nothing
      // over a selection is a backspace, which clears it.
      SetFocus(c);
      // Posted messages keep their order, so the selection is in place before the first character
      // arrives and replaces it; the later characters follow after it.
      PostMessage(c, EM_SETSEL, 0, -1);
      if (a[1].empty()) PostMessage(c, WM_CHAR, u'\b', 0);
      for (char16_t ch : a[1]) PostMessage(c, WM_CHAR, ch, 0);
      return Settle();
    }
    if (act == "choose") return Choose(c, a[1]);
    if (act == "check") return Check(c, a[0], a[1]);
    reason_ = "unknown action";
    return false;
  }

  // Combo boxes and list boxes differ only in their message numbers, so one loop serves both, and
  // any class other than the combo box is treated as a list box. The text must match exactly; the
  // first of several equal items is chosen.
  bool Choose(WindowHandle c, const std::u16string& item) {
    bool combo = GetClassName(c) == kComboBoxClassName;
    LRESULT count = SendMessage(c, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      // One extra place is for the terminating zero the control writes: for "new" the length is 3,
      // the buffer holds 4, and the resize below cuts it back to 3.
      std::u16string text(static_cast<std::size_t>(SendMessage(c, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN,
                                                               static_cast<WPARAM>(i), 0)) + 1, u'\0');
      SendMessage(c, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
      text.resize(text.size() - 1);
      if (text != item) continue;
      SendMessage(c, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      // Setting the selection by message does not notify the parent. This posts the notification a
      // person's choice would cause, with the identifier in the low word and the code in the high
      // word.
      PostMessage(GetParent(c), WM_COMMAND,
                  MAKEWPARAM(static_cast<std::uint16_t>(GetDlgCtrlID(c)), combo ? CBN_SELCHANGE : LBN_SELCHANGE),
                  static_cast<LPARAM>(c.value));
      return Settle();
    }
    reason_ = "no item \"" + ToUtf8(item) + "\"";
    return false;
  }

  bool Check(WindowHandle c, const std::u16string& name, const std::u16string& want) {
    std::string got;
    // The four state words are taken before any text comparison, so a control whose text is itself
    // "enabled" cannot be checked by text.
    if (want == u"checked" || want == u"unchecked") {
      got = SendMessage(c, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED) ? "checked" : "unchecked";
    } else if (want == u"enabled" || want == u"disabled") {
      got = IsWindowEnabled(c) ? "enabled" : "disabled";
    } else {
      got = "\"" + ToUtf8(GetWindowText(c)) + "\"";
      if (GetWindowText(c) == want) return true;
      reason_ = "control " + ToUtf8(name) + " shows " + got + ", not \"" + ToUtf8(want) + "\"";
      return false;
    }
    if (got == ToUtf8(want)) return true;
    reason_ = "control " + ToUtf8(name) + " is " + got;
    return false;
  }

  void LogBoxes() {
    std::vector<MessageBoxRecord> boxes = ShownMessageBoxes();
    // logged_ moves on even without a log function, and each box is reported once however often
    // this is called.
    for (; logged_ < boxes.size(); ++logged_) {
      const MessageBoxRecord& b = boxes[logged_];
      if (options_.log)
        options_.log("message box \"" + ToUtf8(b.caption) + "\": \"" + ToUtf8(b.text) + "\" -> " +
                     std::to_string(b.result));
    }
  }

  const std::string& reason() const { return reason_; }

 private:
  const UiScriptOptions& options_;
  std::string reason_;
  // Starts at the number of boxes already shown, so those from before the run are not reported as
  // its own.
  std::size_t logged_ = ShownMessageBoxes().size();
};

}  // namespace

std::optional<std::vector<UiScriptLine>> ParseUiScript(std::string_view text, std::string* error) {
  std::vector<UiScriptLine> lines;
  int number = 0;
  std::size_t at = 0;
  // The test is <= so that text without a final newline still ends properly: for "done", end is 4
  // and at becomes 5, past the size. After "done\n" one empty line is read and skipped.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(at, end - at);
    at = end + 1;
    ++number;
    std::vector<std::string> tokens;
    std::string reason;
    // A blank line gives npos, which substr would answer with an exception; the minimum turns it
    // into an empty view.
    std::string_view trimmed = raw.substr(std::min(raw.find_first_not_of(" \t\r"), raw.size()));
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (!Tokenize(trimmed, &tokens, &reason)) {
      *error = "line " + std::to_string(number) + ": " + reason;
      return std::nullopt;
    }
    auto action = Actions().find(tokens[0]);
    if (action == Actions().end()) {
      *error = "line " + std::to_string(number) + ": unknown action '" + tokens[0] + "'";
      return std::nullopt;
    }
    std::size_t args = tokens.size() - 1;
    if (args < action->second.first || args > action->second.second) {
      *error = "line " + std::to_string(number) + ": '" + tokens[0] + "' takes " +
               std::to_string(action->second.first) +
               (action->second.first == action->second.second ? "" : " to " + std::to_string(action->second.second)) +
               " argument(s)";
      return std::nullopt;
    }
    UiScriptLine line{number, std::string(raw), tokens[0], {}};
    for (std::size_t i = 1; i < tokens.size(); ++i) line.args.push_back(FromUtf8(tokens[i]));
    // Only the last argument is tested, being the one that holds the number: the index for tick,
    // the time for sleep and for a wait with two arguments.
    bool numeric = line.action == "sleep" || line.action == "tick" || line.action == "untick" ||
                   (line.action == "wait" && line.args.size() > 1);
    if (numeric && !IsNumber(line.args.back())) {
      *error = "line " + std::to_string(number) + ": '" + ToUtf8(line.args.back()) + "' is no number";
      return std::nullopt;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

UiScriptResult RunUiScript(const std::vector<UiScriptLine>& lines, const UiScriptOptions& options) {
  Runner runner(options);
  for (const UiScriptLine& line : lines) {
    // Logged before it runs, so a line that hangs is the last one in the log.
    if (options.log) options.log("line " + std::to_string(line.number) + ": " + line.text);
    bool ok = runner.Run(line);
    // Comes before the result is looked at, so a message box that explains a failure still reaches
    // the log.
    runner.LogBoxes();
    if (!ok) {
      return UiScriptResult{false, line.number,
                            "line " + std::to_string(line.number) + ": `" + line.text + "`: " + runner.reason()};
    }
  }
  runner.LogBoxes();
  return {};
}

}  // namespace ce::host
