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
// ShowBarPosition, then ShowPercent.
void ShowProgress(int position, int percent);

// Sets the status text.
void ShowStatus(std::u16string_view text);

}  // namespace uvo
