// The progress controls of the open progress dialog (backup or restore): the
// program-wide handles of its progress bar, percent label and status text, which
// the engines set when their dialog opens and the worker threads write to, and
// the restore's shared percent value. Empty handles make every update a no-op.
#pragma once

#include <string_view>

#include "platform/kernel/types.h"

namespace uvo {

extern ce::WindowHandle ProgressBarWindow;
extern ce::WindowHandle PercentLabelWindow;
extern ce::WindowHandle StatusTextWindow;
extern int ProgressPercent;

// Sets the bar to position (message 1026, sent and waited for).
void ShowBarPosition(int position);
// Sets the percent label to the text percent followed by "%".
void ShowPercent(int percent);
// ShowBarPosition, then ShowPercent; through the relay while one is open.
void ShowProgress(int position, int percent);

// A worker's ShowProgress costs two messages across threads, one per control,
// each waiting for the controls' thread. While the relay (a hidden child of the
// bar's dialog) is open, it costs one: the relay sets the bar and then the label
// on the controls' thread, the same updates in the same order. Open it on the
// controls' thread once the handles are set; close it before they are forgotten.
void OpenProgressRelay();
void CloseProgressRelay();

// Sets the status text.
void ShowStatus(std::u16string_view text);

}  // namespace uvo
