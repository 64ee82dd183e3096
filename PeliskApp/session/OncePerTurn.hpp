#pragma once
// A signal emitted once per event-loop turn however often a change asked for
// it in that turn, for views that redraw as a whole.
#include <QMetaObject>
#include <QObject>
#include <functional>
#include <utility>

namespace pelisk {

class OncePerTurn {
public:
    // context owns this and outlives every turn it posts to.
    OncePerTurn(QObject& context, std::function<void()> emitSignal)
        : context_(context), emit_(std::move(emitSignal)) {}

    void request() {
        if (posted_) return;
        posted_ = true;
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                posted_ = false;
                emit_();
            },
            Qt::QueuedConnection);
    }

private:
    QObject& context_;
    std::function<void()> emit_;
    bool posted_ = false;
};

}  // namespace pelisk
