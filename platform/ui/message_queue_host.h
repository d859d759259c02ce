// Host-only: thread queues as program runs and tests set them up, and the input watchdog
// of runs with nobody at the screen.
#pragma once

#include "platform/ui/message_queue.h"

namespace ce::host {

// Gives the calling thread a fresh, empty queue (no quit request, no timers).
// For tests and for the start of a program run.
void ResetThreadQueue();

// The calling thread takes no more messages, as when it has ended: senders
// waiting for it get 0, and later sends and posts to it fail. For a program
// whose WinMain has returned, while its other threads are ended.
void EndThreadQueue();

// Handles the sent messages waiting for the calling thread; true when there were any.
bool DispatchSentMessages();

// Calls onTimeout on a watchdog thread once the program has waited for input
// for `seconds`: a thread is waiting in a message loop and for that long no
// message other than timers and repaints has been taken, sent or posted (a
// worker reporting progress counts, a keep-awake timer does not). For runs with
// nobody at the screen, so that an unanswered page does not wait for ever.
void StartInputWatchdog(int seconds, void (*onTimeout)(int seconds));

}  // namespace ce::host
