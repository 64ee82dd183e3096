#pragma once
// Turns the Qt event loop until done() holds or the time is up, for tests
// without QtTest (QCoreApplication only). Returns done() at the end.
#include <QCoreApplication>
#include <QDeadlineTimer>

namespace pelisk::testing {

template <typename Done>
bool spinUntil(Done done, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

}  // namespace pelisk::testing
