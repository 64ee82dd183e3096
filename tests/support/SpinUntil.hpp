#pragma once
// Turns the Qt event loop until done() holds or the time is up, for tests
// without QtTest (QCoreApplication only).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace pelisk::testing {

// Turns the event loop: each turn sleeps until something comes, a few
// milliseconds at most (the wake-up also catches a change made by another
// thread), then handles all that is pending. processEvents(flags, ms) alone
// never sleeps: turned in a loop it takes a core from the tests beside.
class EventLoopTurner {
public:
    explicit EventLoopTurner(int wakeMilliseconds = 5) { wake_.start(wakeMilliseconds); }
    void turn() {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Then everything that this posted in turn, as a window's coalesced update.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Turns for this long, whatever comes; at least once, however late this
    // process got the time.
    void turnFor(int milliseconds) {
        QDeadlineTimer deadline(milliseconds);
        do {
            turn();
        } while (!deadline.hasExpired());
    }

private:
    QTimer wake_;
};

// True once done() held: a state seen for a moment (a folder idle before its
// next scan) counts, so done() is not asked again after it held.
template <typename Done>
bool spinUntil(Done done, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    EventLoopTurner loop;
    for (;;) {
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        loop.turn();
    }
}

}  // namespace pelisk::testing
