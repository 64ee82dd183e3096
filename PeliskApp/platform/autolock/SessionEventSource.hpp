#pragma once
// Events of the login session that must lock the vault at once. Handlers run
// synchronously inside the emission: a source that holds the system back
// (logind's sleep delay) lets go only after every handler has returned.
#include <QObject>

namespace pelisk {

class SessionEventSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SessionEventSource() override;

signals:
    // The machine is about to suspend or hibernate.
    void systemWillSleep();
    // The screen locker came up (logind Lock, LockedHint, screensaver active).
    void screenLocked();
    // The session left the seat: another user or session took the display.
    void sessionResignedActive();
};

// Test double: the test emits the signals itself.
class FakeSessionEventSource final : public SessionEventSource {
    Q_OBJECT
public:
    using SessionEventSource::SessionEventSource;
};

}  // namespace pelisk
