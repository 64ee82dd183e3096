#include "platform/autotype/SafeUnicodeTyper.hpp"

#include <unistd.h>

#include <QPointer>
#include <cstring>

#include "base/Utf8.hpp"
#include "platform/autotype/AutoTypePauses.hpp"

namespace pelisk {

namespace {

void wipeCodepoints(std::vector<char32_t>& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size() * sizeof(char32_t));
    text.clear();
}

}  // namespace

SafeUnicodeTyper::Step SafeUnicodeTyper::Step::typeText(std::string_view utf8) {
    Step step;
    step.kind = Kind::text;
    while (!utf8.empty()) {
        char32_t cp = 0;
        std::size_t n = utf8SequenceLength(utf8, &cp);
        if (n == 0) {  // not UTF-8: skip the byte rather than guess
            utf8.remove_prefix(1);
            continue;
        }
        step.text.push_back(cp);
        utf8.remove_prefix(n);
    }
    return step;
}

SafeUnicodeTyper::Step SafeUnicodeTyper::Step::typeCheckedText(std::string_view utf8) {
    Step step = typeText(utf8);
    step.checked = true;
    return step;
}

SafeUnicodeTyper::Step SafeUnicodeTyper::Step::pressKey(std::uint32_t keysym) {
    Step step;
    step.kind = Kind::key;
    step.keysym = keysym;
    return step;
}

SafeUnicodeTyper::Step SafeUnicodeTyper::Step::pressCheckedKey(std::uint32_t keysym) {
    Step step = pressKey(keysym);
    step.checked = true;
    return step;
}

SafeUnicodeTyper::Step SafeUnicodeTyper::Step::wait(std::chrono::microseconds duration) {
    Step step;
    step.pause = duration;
    return step;
}

SafeUnicodeTyper::SafeUnicodeTyper(std::unique_ptr<KeyboardBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SafeUnicodeTyper::advance);
}

SafeUnicodeTyper::~SafeUnicodeTyper() {
    if (remapped_ || restoring_) backend_->restoreSpare();
    wipeOps();
}

void SafeUnicodeTyper::start(const KeyboardTarget& target, std::vector<Step> steps,
                             std::function<bool()> stillOn, Gate gate, Recheck recheck) {
    if (running_) cancel();
    wipeOps();
    for (Step& step : steps) {
        switch (step.kind) {
            case Step::Kind::text:
                for (char32_t cp : step.text)
                    ops_.push_back(Op{keysymForCodepoint(cp), true, step.checked, {}});
                wipeCodepoints(step.text);
                break;
            case Step::Kind::key:
                ops_.push_back(Op{step.keysym, false, step.checked, {}});
                break;
            case Step::Kind::pause:
                ops_.push_back(Op{0, false, false, step.pause});
                break;
        }
    }
    index_ = 0;
    typed_ = 0;
    target_ = target;
    stillOn_ = std::move(stillOn);
    gate_ = std::move(gate);
    recheck_ = std::move(recheck);
    rechecks_ = 0;
    gateOpen_ = false;
    checkedSent_ = 0;
    ++sequence_;
    running_ = true;
    if (!backend_->available()) return finish(Outcome::unavailable);
    if (target.window == 0 || target.pid == static_cast<std::int64_t>(::getpid()))
        return finish(Outcome::noTarget);
    after(std::chrono::microseconds{0});
}

void SafeUnicodeTyper::cancel() {
    if (!running_) return;
    finish(Outcome::cancelled);
}

void SafeUnicodeTyper::after(std::chrono::microseconds delay) {
    const auto ms = static_cast<int>((delay.count() + 500) / 1000);
    timer_.start(ms);
}

void SafeUnicodeTyper::advance() {
    if (!running_) return;
    if (restoring_) {
        restoring_ = false;
        backend_->restoreSpare();
        return finish(Outcome::completed);
    }
    while (index_ < ops_.size() && ops_[index_].keysym == 0) {
        const auto pause = ops_[index_].pause;
        ++index_;
        if (pause.count() > 0) return after(pause);
    }
    if (index_ >= ops_.size()) {
        if (remapped_) {
            // The last remapped key must reach the target before its code goes blank.
            remapped_ = false;
            restoring_ = true;
            return after(AutoTypePauses::kRemapSettle);
        }
        return finish(Outcome::completed);
    }
    const Op& op = ops_[index_];
    if (op.checked && gate_ && !gateOpen_) {
        // A copy: an answer given at once may end the sequence and drop gate_.
        const Gate gate = gate_;
        QPointer<SafeUnicodeTyper> self(this);
        gate(checkedSent_, [self, sequence = sequence_](bool go) {
            SafeUnicodeTyper* typer = self.data();
            if (typer == nullptr || !typer->running_ || typer->sequence_ != sequence || typer->gateOpen_)
                return;
            if (!go) return typer->finish(Outcome::targetChanged);
            typer->gateOpen_ = true;
            typer->advance();
        });
        return;
    }
    std::optional<KeyboardBackend::Key> key = backend_->keyFor(op.keysym);
    if (!key) {
        if (remappedFor_ == op.keysym) {
            // Remapped and still not found: this symbol cannot be typed here.
            remappedFor_ = 0;
            ++index_;
            gateOpen_ = false;
            return after(std::chrono::microseconds{0});
        }
        if (backend_->remapSpare(op.keysym)) {
            remapped_ = true;
            remappedFor_ = op.keysym;
            return after(AutoTypePauses::kRemapSettle);
        }
        ++index_;  // no spare key code: skip the character
        gateOpen_ = false;
        return after(std::chrono::microseconds{0});
    }
    remappedFor_ = 0;
    if (stillOn_ && !stillOn_()) {
        if (!recheck_ || rechecks_ >= kMaxRechecks) return finish(Outcome::targetChanged);
        ++rechecks_;
        const Recheck recheck = recheck_;
        QPointer<SafeUnicodeTyper> self(this);
        recheck([self, sequence = sequence_](bool go) {
            SafeUnicodeTyper* typer = self.data();
            if (typer == nullptr || !typer->running_ || typer->sequence_ != sequence) return;
            if (!go) return typer->finish(Outcome::targetChanged);
            typer->advance();
        });
        return;
    }
    if (!backend_->tapInto(target_, *key)) return finish(Outcome::focusLost);
    const bool isCharacter = op.isCharacter;
    if (op.checked) ++checkedSent_;
    gateOpen_ = false;
    ++index_;
    emit keyTyped(++typed_);
    if (!running_) return;
    after(isCharacter ? AutoTypePauses::afterCharacterDown() + AutoTypePauses::afterCharacterUp()
                      : AutoTypePauses::kAfterVirtualKey);
}

void SafeUnicodeTyper::finish(Outcome outcome) {
    timer_.stop();
    if (remapped_ && outcome != Outcome::completed) {
        backend_->restoreSpare();
        remapped_ = false;
    }
    if (restoring_) {
        backend_->restoreSpare();
        restoring_ = false;
    }
    remappedFor_ = 0;
    stillOn_ = nullptr;
    gate_ = nullptr;
    recheck_ = nullptr;
    gateOpen_ = false;
    backend_->sequenceEnded();
    wipeOps();
    running_ = false;
    // Reported from the event loop, so start() has returned when it arrives.
    QMetaObject::invokeMethod(
        this, [this, outcome] { emit finished(outcome); }, Qt::QueuedConnection);
}

void SafeUnicodeTyper::wipeOps() {
    if (!ops_.empty()) explicit_bzero(static_cast<void*>(ops_.data()), ops_.size() * sizeof(Op));
    ops_.clear();
}

}  // namespace pelisk
