#pragma once
// A repeating timer. The desktop one counts on the boot-time clock, so a
// period that spans a suspend ends on time after resume instead of starting
// over; tests fire the fake one by hand.
#include <QObject>
#include <chrono>

namespace pelisk {

class ContinuousTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ContinuousTimer() override;

    // (Re)starts with this period; the first timeout comes one period from now.
    virtual void start(std::chrono::milliseconds period) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

}  // namespace pelisk
