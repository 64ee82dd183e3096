#include "platform/clipboard/ConcealedClipboard.hpp"

#include <utility>

#include <QTimer>

#include "platform/clipboard/QtClipboardBackend.hpp"
#include "platform/clock/BootTimeTimer.hpp"

namespace pelisk {

ConcealedClipboard& ConcealedClipboard::shared() {
    static auto* instance =
        new ConcealedClipboard(std::make_unique<QtClipboardBackend>(), std::make_unique<BootTimeTimer>());
    return *instance;
}

ConcealedClipboard::ConcealedClipboard(std::unique_ptr<ClipboardBackend> backend,
                                       std::unique_ptr<ContinuousTimer> secondTimer, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), timer_(std::move(secondTimer)) {
    connect(timer_.get(), &ContinuousTimer::timeout, this, &ConcealedClipboard::step);
}

ConcealedClipboard::~ConcealedClipboard() {
    dropSecret();
}

std::string ConcealedClipboard::takeCopyNotice() {
    if (!std::exchange(noticeDue_, false)) return {};
    return managerNotice;
}

void ConcealedClipboard::copyConcealed(std::string_view text, int ttlSeconds) {
    copyConcealed(SecureBytes::fromUtf8(text), ttlSeconds);
}

void ConcealedClipboard::copyConcealed(const SecureBytesRef& text, int ttlSeconds) {
    timer_->stop();
    ++generation_;
    auto previous = std::move(secret_);
    secret_ = text;
    backend_->putConcealed(secret_);
    if (!noticeGiven_ && backend_->managerPresent()) {
        noticeGiven_ = true;
        noticeDue_ = true;
        QTimer::singleShot(0, this, [this] { noticeDue_ = false; });
    }
    // The previous copy is off the clipboard now; its buffer can go.
    if (previous && previous != secret_) previous->wipe();
    remaining_ = ttlSeconds;
    setCountdown(ttlSeconds);
    if (ttlSeconds <= 0) {
        QTimer::singleShot(0, this, [this, generation = generation_] {
            if (generation == generation_) finish();
        });
        return;
    }
    timer_->start(std::chrono::seconds(1));
}

void ConcealedClipboard::clearImmediately() {
    timer_->stop();
    ++generation_;
    setCountdown(0);
    backend_->clear();
    dropSecret();
}

void ConcealedClipboard::step() {
    if (!secret_) return;
    --remaining_;
    if (remaining_ >= 1) {
        setCountdown(remaining_);
        return;
    }
    finish();
}

void ConcealedClipboard::finish() {
    timer_->stop();
    ++generation_;
    setCountdown(0);
    if (secret_ && !secret_->isWiped() && backend_->holds(*secret_)) backend_->clear();
    dropSecret();
}

void ConcealedClipboard::dropSecret() {
    if (secret_) secret_->wipe();
    secret_.reset();
}

void ConcealedClipboard::setCountdown(int seconds) {
    if (countdownSeconds_ == seconds) return;
    countdownSeconds_ = seconds;
    emit countdownSecondsChanged(seconds);
}

}  // namespace pelisk
