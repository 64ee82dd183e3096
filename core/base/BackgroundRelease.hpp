#pragma once
// Destroys what it is handed on a thread of its own, in the order handed, so
// the thread that drops the last reference to a large structure (often the
// GUI thread) does not spend milliseconds in free(). What is still queued
// when the process ends is left to its end.
#include <functional>

namespace pelisk {

// Runs release() on the release thread; inline when no thread can be started.
void releaseInBackground(std::function<void()> release);
// Waits until everything handed so far has been released.
void waitForBackgroundReleases();

}  // namespace pelisk
