// Telling a person at the terminal how a run with nobody at the screen is
// doing: while a progress dialog (a page holding a progress bar) is up, its
// status text and percent are written to standard error, one line per status,
// the percent updated in place. The status is the text just above the bar and
// the percent the label reading "N%", as a person reads the dialog. Nothing is
// written when standard error is no terminal. Host-only.
#pragma once

#include <string>

namespace ce::host {

// Starts watching the program's progress dialogs, when standard error is a terminal.
void StartProgressReport();

// Writes one line to standard error, ending a progress line still open first;
// every line the display writes while a run goes on goes through here.
void ReportLine(const std::string& text);

}  // namespace ce::host
