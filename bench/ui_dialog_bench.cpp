// How fast pages open: creates, paints and destroys a dialog with twenty
// controls of every kind 1,000 times and reports the time per open against the
// same for an empty dialog, measured in the same run.
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_args.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"

namespace {

using namespace ce;

// Serialises a dialog template in memory. Both variants share the same style, size, title and
// font, so the two timings differ only by the controls.
std::vector<std::uint8_t> Template(bool withControls) {
  DialogTemplate t;
  t.style = 0x80c800c0;
  t.cx = 156;
  t.cy = 165;
  t.title = u"UVO BackUp";
  t.hasFont = true;
  t.pointSize = 8;
  t.fontFace = u"Tahoma";
  if (!withControls) return WriteDialogTemplate(t);
  struct Kind {
    NameOrOrdinal cls;
    std::uint32_t style;
    const char16_t* text;
  };
  const Kind kinds[] = {
      {ResourceOrdinal(kButtonClass), BS_PUSHBUTTON, u"Next ->"},
      {ResourceOrdinal(kButtonClass), BS_AUTOCHECKBOX, u"Enable scheduled backup"},
      {ResourceOrdinal(kButtonClass), BS_AUTORADIOBUTTON, u"Full Backup"},
      {ResourceOrdinal(kStaticClass), SS_LEFT, u"Choose the folder where backup files will be  stored."},
      {ResourceOrdinal(kEditClass), ES_AUTOHSCROLL, u"BackUp2006_5_14.exe"},
      {ResourceOrdinal(kComboBoxClass), CBS_DROPDOWN, u""},
      {ResourceName(kListViewClassName), LVS_REPORT, u""},
      {ResourceName(kProgressClassName), 0, u""},
      {ResourceName(kDateTimeClassName), DTS_TIMEFORMAT, u""},
      {ResourceOrdinal(kListBoxClass), 0, u""},
  };
  for (int i = 0; i < 20; ++i) {
    // Each of the ten kinds is used twice. The modulus has to match the length of kinds: a larger
    // one would read past the array, a smaller one would leave kinds out.
    const Kind& k = kinds[i % 10];
    DialogItemTemplate item;
    item.style = WS_CHILD | WS_VISIBLE | k.style;
    item.x = static_cast<std::int16_t>(i % 2 ? 80 : 4);
    // Two columns, with a row every 15 units: item 7 lands at x 80, y 49. The last row starts at
    // 139 and ends at 152, inside the dialog's height of 165.
    item.y = static_cast<std::int16_t>(4 + (i / 2) * 15);
    item.cx = 70;
    item.cy = 13;
    item.id = static_cast<std::uint16_t>(1000 + i);
    item.windowClass = k.cls;
    item.title = ResourceName(k.text);
    t.items.push_back(item);
  }
  return WriteDialogTemplate(t);
}

// Returns 1 for WM_INITDIALOG and 0 for every other message, which by the dialog procedure
// convention leaves those to the default handling.
std::intptr_t Proc(WindowHandle, std::uint32_t message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Seconds per open, paint and close.
double TimePerOpen(const std::vector<std::uint8_t>& bytes, int rounds) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    WindowHandle d = CreateDialogIndirectParam({}, bytes, {}, Proc, 0);
    ShowWindow(d, SW_SHOW);
    // Paints at once instead of waiting for a message loop, which this benchmark never runs;
    // without it the dialog would be destroyed before its paint was timed.
    UpdateWindow(d);
    DestroyWindow(d);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const uvo::bench::BenchArgs args = uvo::bench::ReadBenchArgs(
      argc, argv, "",
      "Opens, paints and closes a dialog of twenty controls and an empty dialog 1,000 times each,\n"
      "and prints the time per open of both and their ratio.",
      0);
  if (args.exitStatus) return *args.exitStatus;
  const int rounds = 1000;
  // Both templates are serialised once, before any timing, so the figures cover opening dialogs
  // and not writing templates.
  std::vector<std::uint8_t> page = Template(true), empty = Template(false);
  TimePerOpen(page, 20);  // warms the font and glyph caches
  double reference = TimePerOpen(empty, rounds);
  double measured = TimePerOpen(page, rounds);
  std::printf("empty dialog:          %8.1f us per open and paint\n", reference * 1e6);
  std::printf("dialog with 20 controls: %6.1f us per open and paint\n", measured * 1e6);
  // The ratio is only printed: no limit is applied, and the exit status is 0 whatever its value.
  std::printf("ratio: %.2f\n", measured / reference);
  return 0;
}
